/*
 * Converts text between UTF-16 and a code page with two Windows calls each way, one to measure and
 * one to fill; ANSI to UTF-8 chains both directions. Empty input and a failed measurement both
 * give an empty string, so the result alone does not tell them apart.
 */
#include "platform/AnsiText.h"

#include <windows.h>

static std::string WideToCodePage(const std::wstring& wide, UINT codePage) {
    if (wide.empty())
        return {};
    // With an explicit length, embedded nulls are converted too and no terminator is counted, so
    // the measured size is exactly the string's.
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), length, &narrow[0], needed, nullptr, nullptr);
    return narrow;
}

std::string WideToAnsi(const std::wstring& wide) {
    return WideToCodePage(wide, CP_ACP);
}

std::wstring CodePageToWide(const std::string& narrow, unsigned codePage) {
    if (narrow.empty())
        return {};
    const int length = static_cast<int>(narrow.size());
    const int needed = MultiByteToWideChar(codePage, 0, narrow.data(), length, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, narrow.data(), length, &wide[0], needed);
    return wide;
}

std::wstring AnsiToWide(const std::string& ansi) {
    return CodePageToWide(ansi, CP_ACP);
}

std::string WideToUtf8(const std::wstring& wide) {
    return WideToCodePage(wide, CP_UTF8);
}

std::string AnsiToUtf8(const std::string& ansi) {
    return WideToUtf8(AnsiToWide(ansi));
}
