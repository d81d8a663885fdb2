#pragma once

#include <cstddef>

// A source of one growable buffer (the line buffer of an INI load), as handed to a
// read filter. Not for deleting through: it has no virtual destructor.
class ox_allocator_get {
public:
    // A buffer of at least size bytes; null only for size 0. With keep, the old
    // contents are preserved. end_out, when given, receives the end of the
    // contents kept by the last growth.
    virtual char* get_buffer(std::size_t size, bool keep, char** end_out) = 0;

protected:
    ox_allocator_get() = default;
    ~ox_allocator_get() = default;
    ox_allocator_get(const ox_allocator_get&) = default;
    ox_allocator_get& operator=(const ox_allocator_get&) = default;
};
