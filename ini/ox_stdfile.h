#pragma once

#include <cstdio>
#include <string>

// A buffered stdio stream with the path and mode it was opened with; closed by the
// destructor.
class ox_stdfile {
public:
    ox_stdfile() = default;
    virtual ~ox_stdfile();
    ox_stdfile(const ox_stdfile&) = delete;
    ox_stdfile& operator=(const ox_stdfile&) = delete;

    // Opens path with the stdio mode; true when a stream is open afterwards. A null
    // or empty path only closes an open stream and gives false.
    bool open(const char* path, const char* mode);
    void close();
    bool is_open() const { return handle != nullptr; }
    std::FILE* stream() const { return handle; }

protected:
    std::FILE* handle = nullptr;
    std::string file_path;
    std::string file_mode;
};
