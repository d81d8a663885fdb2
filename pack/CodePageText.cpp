/*
 * Strict conversion from a chosen code page to wide text, and two tests on code pages and bytes,
 * of which LooksLikeUtf8 is built on that conversion.
 */
#include "pack/CodePageText.h"

#include <windows.h>

#include <algorithm>

bool CodePageToWide(const std::string& bytes, unsigned codePage, std::wstring* wide) {
    wide->clear();
    // MultiByteToWideChar fails on a length of zero, so empty text succeeds here.
    if (bytes.empty())
        return true;
    const int length = static_cast<int>(bytes.size());
    const int needed =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    // Zero means failure, here mostly an undefined sequence; `wide` then stays empty.
    if (needed <= 0)
        return false;
    wide->resize(static_cast<size_t>(needed));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, &(*wide)[0], needed);
    return true;
}

bool IsUsableAnsiCodePage(unsigned codePage) {
    return codePage != CP_UTF7 && codePage != 1200 && codePage != 1201 && IsValidCodePage(codePage);
}

bool LooksLikeUtf8(const std::string& bytes) {
    const bool beyondAscii = std::any_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::wstring wide;
    return beyondAscii && CodePageToWide(bytes, CP_UTF8, &wide);
}
