#include "platform/NarrowPath.h"

#include "platform/AnsiText.h"

#include <windows.h>

bool WideToAnsiExact(const std::wstring& wide, std::string* ansi) {
    if (ansi == nullptr)
        return false;
    if (wide.empty()) {
        ansi->clear();
        return true;
    }
    const int length = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault)
        return false;
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &narrow[0], needed,
                        nullptr, &usedDefault);
    // Code pages without a default-character report (the UTF-7/8 ones) and
    // characters mapped without notice are caught by the way back.
    if (usedDefault || AnsiToWide(narrow) != wide)
        return false;
    *ansi = std::move(narrow);
    return true;
}

static std::wstring ShortPathOf(const std::wstring& path) {
    const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], needed);
    if (length == 0 || length >= needed)
        return {};
    shortPath.resize(length);
    return shortPath;
}

bool SystemPathToAnsi(const std::wstring& path, std::string* ansi) {
    if (WideToAnsiExact(path, ansi))
        return true;
    const std::wstring shortPath = ShortPathOf(path);
    return !shortPath.empty() && WideToAnsiExact(shortPath, ansi);
}
