#include "pack/CodePageText.h"

#include <windows.h>

#include <algorithm>

bool CodePageToWide(const std::string& bytes, unsigned codePage, std::wstring* wide) {
    wide->clear();
    if (bytes.empty())
        return true;
    const int length = static_cast<int>(bytes.size());
    const int needed =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (needed <= 0)
        return false;
    wide->resize(static_cast<size_t>(needed));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, &(*wide)[0], needed);
    return true;
}

bool WideToCodePageExact(const std::wstring& wide, unsigned codePage, std::string* bytes) {
    bytes->clear();
    if (wide.empty())
        return true;
    const int length = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault)
        return false;
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, &narrow[0], needed,
                        nullptr, &usedDefault);
    // Characters mapped without notice are caught by the way back.
    std::wstring back;
    if (usedDefault || !CodePageToWide(narrow, codePage, &back) || back != wide)
        return false;
    *bytes = std::move(narrow);
    return true;
}

bool IsUsableAnsiCodePage(unsigned codePage) {
    return codePage != CP_UTF8 && codePage != CP_UTF7 && codePage != 1200 && codePage != 1201 &&
           IsValidCodePage(codePage);
}

bool LooksLikeUtf8(const std::string& bytes) {
    const bool beyondAscii = std::any_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::wstring wide;
    return beyondAscii && CodePageToWide(bytes, CP_UTF8, &wide);
}
