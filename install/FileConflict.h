#pragma once

#include <string>

// One copy that failed: the extracted file left in the update folder, and where
// it was to go.
struct FileConflict {
    std::string src;
    std::string dst;
    unsigned long error = 0; // the Windows error of the copy; not written to the list
};

// An entry of the conflict list as an earlier run left it.
struct ListedFileConflict {
    std::string section;
    std::string src;
    std::string dst;
};
