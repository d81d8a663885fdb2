#pragma once

#include <string>

// One copy that failed: the extracted file left in the update folder, and where
// it was to go.
struct FileConflict {
    std::string src;
    std::string dst;
};
