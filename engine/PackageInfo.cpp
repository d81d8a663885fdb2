#include "engine/PackageInfo.h"

#include "engine/PackagePlan.h"
#include "engine/SplitText.h"
#include "engine/UpdateJob.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"

#include <direct.h>

#include <vector>

namespace {

// The installer's copy creates no folder of its own, so every folder that a
// destination needs is made here, parent first; one that exists is no matter.
void CreateFoldersBelow(const std::string& base, const std::vector<std::string>& pieces) {
    std::string folder = base;
    for (const std::string& piece : pieces) {
        folder += piece;
        _mkdir(folder.c_str());
        folder += "\\";
    }
}

// The folder the plan confines the destination to; empty without a destination.
std::string DestinationFolderOf(const PackagePlan& plan) {
    if (plan.destination.empty())
        return {};
    for (const auto& [path, folder] : plan.containedPaths) {
        if (path == plan.destination)
            return folder;
    }
    return {};
}

} // namespace

void PackageInfo::CreatePackageFolders(const UpdateJob& job, const PackagePlan& plan) const {
    if (path.empty())
        return;
    const std::string& installFolder = job.folders.installFolderAnsi;
    std::string narrowPath;
    if (installFolder.empty() || !WideToAnsiExact(path, &narrowPath))
        return;
    std::vector<std::string> pieces;
    SplitText(narrowPath, "\\", pieces);
    CreateFoldersBelow(installFolder, pieces);
    const std::string destinationFolder = DestinationFolderOf(plan);
    if (!destinationFolder.empty() && !SamePath(destinationFolder, installFolder))
        CreateFoldersBelow(destinationFolder, pieces);
}
