/*
 * Hands out one owned buffer, replaced when a request exceeds its capacity, which invalidates
 * pointers from earlier calls.
 */
#include "ini/ox_mem_simple_allocator.h"

#include <cstring>
#include <limits>
#include <new>

char* ox_mem_simple_allocator::get_buffer(std::size_t size, bool keep, char** end_out) {
    if (size == 0)
        return nullptr;
    if (size <= capacity)
        return buffer.get();
    if (size > std::numeric_limits<std::size_t>::max() - 15)
        throw std::bad_alloc();
    // A size of 17 gives 32 / 16 * 16 = 32.
    const std::size_t raised = (size + 15) / 16 * 16;
    std::unique_ptr<char[]> grown(new char[raised]);
    if (keep && capacity > 0)
        std::memcpy(grown.get(), buffer.get(), capacity);
    // Needs the old capacity, so it precedes the update: growing from 16 to 32 bytes, it points at
    // byte 16.
    kept_end = grown.get() + capacity;
    if (end_out != nullptr)
        *end_out = kept_end;
    capacity = raised;
    buffer = std::move(grown);
    return buffer.get();
}

void ox_mem_simple_allocator::release() {
    buffer.reset();
    kept_end = nullptr;
    capacity = 0;
}
