#pragma once

#include <cstddef>
#include <string>

// Portable file helpers for the INI tests (both presets): a fresh folder under the
// system's temporary folder, and whole-file reads and writes in binary mode.
namespace ini_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of an entry of the folder (it need not exist).
    std::string file(const std::string& name) const;

private:
    std::string root;
};

// A string literal whole, embedded NULs included.
template <std::size_t N> std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

bool write_bytes(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be opened.
std::string read_bytes(const std::string& path);
bool exists(const std::string& path);

} // namespace ini_test
