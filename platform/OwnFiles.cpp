/*
 * Clears the read-only attribute ahead of a deletion, because DeleteFileA refuses a file that
 * carries it, and tests whether a name is unused.
 */
#include "platform/OwnFiles.h"

#include <windows.h>

void MakeWritable(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed query would
    // pass for a read-only file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool DeleteOwnFile(const std::string& path) {
    MakeWritable(path);
    return DeleteFileA(path.c_str()) != FALSE;
}

bool NameIsFree(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
