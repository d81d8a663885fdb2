#include "platform/ModuleFolder.h"

#include <windows.h>

#include <io.h>

// The full path of the running executable, however long; empty on failure.
static std::wstring ModuleFilePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A result that fills the buffer may have been cut: ask again with more room.
        if (length < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

int GetModuleFolder(std::wstring* folder) {
    if (folder == nullptr)
        return 0;
    const std::wstring path = ModuleFilePath();
    if (path.empty())
        return 0;
    const size_t lastSeparator = path.find_last_of(L"\\/");
    if (lastSeparator == std::wstring::npos) {
        // Only a drive ("C:name.exe") or a bare name: keep the drive.
        *folder = (path.size() >= 2 && path[1] == L':') ? path.substr(0, 2) : std::wstring();
        return 1;
    }
    *folder = path.substr(0, lastSeparator + 1);
    return 1;
}

bool PathExists(const char* path) {
    if (path == nullptr)
        return false;
    // The run-time library's status call refuses a folder named with a trailing
    // separator; its access check answers for every form the system resolves.
    return _access(path, 0) == 0;
}

bool PathExists(const std::wstring& path) {
    return !path.empty() && _waccess(path.c_str(), 0) == 0;
}
