#pragma once

#include "ini/ox_allocator_get.h"

#include <cstddef>
#include <memory>

// One owned byte buffer that only grows (in multiples of 16 bytes) until released.
class ox_mem_simple_allocator : public ox_allocator_get {
public:
    ox_mem_simple_allocator() = default;
    ~ox_mem_simple_allocator() = default;
    ox_mem_simple_allocator(const ox_mem_simple_allocator&) = delete;
    ox_mem_simple_allocator& operator=(const ox_mem_simple_allocator&) = delete;

    // Size 0 gives null; a size within the capacity gives the buffer unchanged;
    // a larger one a new buffer of the size raised to a multiple of 16. Raises
    // std::bad_alloc when memory runs out.
    char* get_buffer(std::size_t size, bool keep, char** end_out) override;

    std::size_t current_capacity() const { return capacity; }
    // Frees the buffer; the next get_buffer starts from nothing.
    void release();

private:
    std::unique_ptr<char[]> buffer;
    char* kept_end = nullptr;
    std::size_t capacity = 0;
};
