#pragma once

// Runs StowlarkPack.exe as a process, as a publisher or support does, and
// reads what it printed.
#include "tests/support/TestFiles.h"

#include <functional>
#include <string>
#include <vector>

namespace pack_testing {

struct PackerResult {
    long exitCode = -1;
    // Standard output and standard error, in the order written; standard error
    // alone when the run keeps standard output apart.
    std::string output;
    std::string standardOutput; // when kept apart
    // The lines of the output that hold `text`.
    std::vector<std::string> LinesWith(const std::string& text) const;
};

struct PackerStart {
    bool separateOutput = false;
    // Called with the process id while the packer is created suspended, before
    // it runs a single instruction.
    std::function<void(unsigned long processId)> beforeStart;
    // Added to the packer's creation flags (CREATE_NEW_PROCESS_GROUP, say).
    unsigned long creationFlags = 0;
    // Called on a thread of its own once the packer runs; the run's result
    // waits for it to return.
    std::function<void(unsigned long processId)> whileRunning;
};

PackerResult RunPacker(const std::string& arguments, const PackerStart& start = {});

// A folder symbolic link at `link` to the folder `target`, as another user
// could plant one; false when it cannot be made.
bool PlantFolderLink(const std::string& link, const std::string& target);
// Removes such a link, never what it points to.
void RemoveFolderLink(const std::string& link);

// The paths below `folder`, relative to it, each with its content.
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& folder);

} // namespace pack_testing
