/*
 * Puts the error number first and appends the system's message only when one was found, so the
 * number survives a failed lookup.
 */
#include "platform/ErrorText.h"

#include "platform/AnsiText.h"

#include <windows.h>

std::string WindowsErrorText(unsigned long error) {
    std::string text = "error " + std::to_string(error);
    wchar_t message[512] = {};
    // Inserts are left as written, because no arguments are passed for placeholders such as %1.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, message, sizeof(message) / sizeof(message[0]), nullptr);
    std::wstring meaning(message, length);
    while (!meaning.empty() &&
           (meaning.back() == L'\r' || meaning.back() == L'\n' || meaning.back() == L' '))
        meaning.pop_back();
    if (!meaning.empty())
        text += " (" + WideToUtf8(meaning) + ")";
    return text;
}
