#include "ini/ox_stdfile.h"

namespace {
constexpr std::size_t stream_buffer_size = 64 * 1024;
}

ox_stdfile::~ox_stdfile() {
    close();
}

bool ox_stdfile::open(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0' || mode == nullptr) {
        close();
        return false;
    }
    close();
    handle = std::fopen(path, mode);
    if (handle != nullptr) {
        // Before any other use of the stream: a larger buffer than the default
        // makes reading a big file take far fewer system calls.
        std::setvbuf(handle, nullptr, _IOFBF, stream_buffer_size);
        file_path = path;
        file_mode = mode;
    }
    return handle != nullptr;
}

void ox_stdfile::close() {
    // After fclose the stream is gone whatever it reports, so the handle is
    // dropped even when the close failed.
    if (handle != nullptr)
        std::fclose(handle);
    handle = nullptr;
}
