/*
 * Compares two files by size first and then in chunks of 64 KB, stopping at the first difference.
 * Both handles close themselves on every return.
 */
#include "platform/SameBytes.h"

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

HANDLE OpenToRead(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadChunk(HANDLE file, char* buffer, DWORD size, DWORD* read) {
    return ReadFile(file, buffer, size, read, nullptr) != FALSE;
}

} // namespace

bool FilesHoldSameBytes(const std::string& first, const std::string& second) {
    const CHandle from(OpenToRead(first));
    const CHandle to(OpenToRead(second));
    LARGE_INTEGER fromSize = {};
    LARGE_INTEGER toSize = {};
    // Unequal sizes settle the answer before anything is read. Two empty files pass this test,
    // skip the loop and count as equal.
    if (!from || !to || !GetFileSizeEx(from.Get(), &fromSize) ||
        !GetFileSizeEx(to.Get(), &toSize) || fromSize.QuadPart != toSize.QuadPart)
        return false;
    constexpr DWORD kChunk = 64 * 1024;
    std::vector<char> a(kChunk);
    std::vector<char> b(kChunk);
    for (LONGLONG left = fromSize.QuadPart; left > 0;) {
        DWORD readA = 0;
        DWORD readB = 0;
        // The sizes were taken earlier and the files may be changed by others meanwhile. A read of
        // zero bytes must end the loop, since `left` would otherwise never shrink.
        if (!ReadChunk(from.Get(), a.data(), kChunk, &readA) ||
            !ReadChunk(to.Get(), b.data(), kChunk, &readB) || readA != readB || readA == 0 ||
            std::memcmp(a.data(), b.data(), readA) != 0)
            return false;
        left -= readA;
    }
    return true;
}
