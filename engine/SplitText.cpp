#include "engine/SplitText.h"

#include <windows.h>

// The separator is looked for at the start of characters only: in a double-byte
// code page the second byte of a character may equal it.
static size_t FindAtCharacter(const std::string& text, const std::string& separator, size_t start) {
    for (size_t i = start; i < text.size();) {
        if (text.compare(i, separator.size(), separator) == 0)
            return i;
        i += IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    return std::string::npos;
}

bool SplitText(const std::string& text, const std::string& separator,
               std::vector<std::string>& pieces) {
    if (text.size() < 2 || separator.empty())
        return false;
    if (FindAtCharacter(text, separator, 0) == std::string::npos)
        return false;
    bool appended = false;
    size_t start = 0;
    for (;;) {
        const size_t end = FindAtCharacter(text, separator, start);
        const std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
            appended = true;
        }
        if (end == std::string::npos)
            return appended;
        start = end + separator.size();
    }
}
