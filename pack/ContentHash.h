#pragma once

#include <string>
#include <thread>

// The SHA-256 of a file, read on a thread of its own while the caller does
// other work with the file (the compressor reads it at the same time, so the
// second reading comes from the system's cache).
class ContentHash {
public:
    // Starts hashing `path`; an empty path starts nothing.
    explicit ContentHash(const std::string& path);
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    // Waits for the hash; false when the file could not be read.
    bool Wait(std::string* sha256);

private:
    std::string m_sha256;
    bool m_read = false;
    std::thread m_thread;
};
