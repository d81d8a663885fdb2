#pragma once

#include <string>
#include <vector>

// Appends the non-empty pieces of `text` between occurrences of `separator` to
// `pieces` (which is not cleared). A text shorter than two characters, or one
// without the separator, yields nothing. True when at least one piece was
// appended.
bool SplitText(const std::string& text, const std::string& separator,
               std::vector<std::string>& pieces);
