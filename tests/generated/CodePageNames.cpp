/*
 * Picks, from a fixed list, the name pieces that the process's ANSI code page can carry without
 * loss. Each candidate is converted to bytes and back, and is kept only when the same text
 * returns; the pieces kept stay in list order, so one code page gives one list.
 */
#include "tests/generated/CodePageNames.h"

#include <windows.h>

namespace generated {

bool HoldsExactly(const std::wstring& text) {
    // The conversion call fails on a length of zero, so without this an empty text would count as
    // not held.
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length,
                                           nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault)
        return false;
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length, &narrow[0], needed,
                        nullptr, &usedDefault);
    const int back =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), needed, nullptr, 0);
    // Lengths count UTF-16 units, not bytes: under 936, 淺 makes needed 2 (9C 5C) and back 1, which
    // equals its length of 1.
    if (usedDefault || back != length)
        return false;
    std::wstring wide(static_cast<size_t>(back), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), needed, &wide[0], back);
    return wide == text;
}

std::vector<std::wstring> NamePieces() {
    static const wchar_t* const kCandidates[] = {
        L"main",
        L"data",
        L"index",
        L"words",
        L"notes",
        L"Read Me",
        L"core",
        L"Lexicon",
        L"x",
        // Latin letters whose case differs (1252).
        L"\x00c4nderung",
        L"caf\x00e9",
        L"\x00dc"
        L"ber",
        // 淺說, 淺, 词典 (936; 淺 is 9C 5C there).
        L"\x6dfa\x8aaa",
        L"\x6dfa",
        L"\x8bcd\x5178",
        // 許, 功, 蓋, 資料 (950; the first three end in 5C there).
        L"\x8a31",
        L"\x529f",
        L"\x84cb",
        L"\x8cc7\x6599",
    };
    std::vector<std::wstring> pieces;
    for (const wchar_t* candidate : kCandidates) {
        if (HoldsExactly(candidate))
            pieces.push_back(candidate);
    }
    return pieces;
}

} // namespace generated
