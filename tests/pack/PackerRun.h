#pragma once

// Runs StowlarkPack.exe as a process, as a publisher or support does, and
// reads what it printed.
#include "tests/support/TestFiles.h"

#include <string>
#include <vector>

namespace pack_testing {

struct PackerResult {
    long exitCode = -1;
    std::string output; // standard output and standard error, in the order written
    // The lines of the output that hold `text`.
    std::vector<std::string> LinesWith(const std::string& text) const;
};

PackerResult RunPacker(const std::string& arguments);

// The paths below `folder`, relative to it, each with its content.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder);

} // namespace pack_testing
