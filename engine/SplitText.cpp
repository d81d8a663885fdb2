#include "engine/SplitText.h"

bool SplitText(const std::string& text, const std::string& separator,
               std::vector<std::string>& pieces) {
    if (text.size() < 2 || separator.empty() || text.find(separator) == std::string::npos)
        return false;
    bool appended = false;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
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
