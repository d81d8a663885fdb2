#include "platform/ErrorText.h"

#include <windows.h>

std::string WindowsErrorText(unsigned long error) {
    std::string text = "error " + std::to_string(error);
    char message[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, message, sizeof(message), nullptr);
    std::string meaning(message, length);
    while (!meaning.empty() &&
           (meaning.back() == '\r' || meaning.back() == '\n' || meaning.back() == ' '))
        meaning.pop_back();
    if (!meaning.empty())
        text += " (" + meaning + ")";
    return text;
}
