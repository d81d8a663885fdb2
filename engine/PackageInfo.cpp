#include "engine/PackageInfo.h"

#include "engine/SplitText.h"
#include "engine/UpdateJob.h"
#include "platform/NarrowPath.h"

#include <direct.h>

#include <vector>

void PackageInfo::CreatePackageFolders(const UpdateJob& job) const {
    if (path.empty())
        return;
    std::string narrowPath;
    if (job.folders.installFolderAnsi.empty() || !WideToAnsiExact(path, &narrowPath))
        return;
    std::vector<std::string> pieces;
    SplitText(narrowPath, "\\", pieces);
    // The installer's copy creates no folder of its own, so every folder that a
    // destination needs is made here, parent first; one that exists is no matter.
    std::string folder = job.folders.installFolderAnsi;
    for (const std::string& piece : pieces) {
        folder += piece;
        _mkdir(folder.c_str());
        folder += "\\";
    }
}
