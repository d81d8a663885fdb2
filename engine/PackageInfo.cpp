#include "engine/PackageInfo.h"

#include "engine/PackagePlan.h"
#include "engine/PackageWays.h"
#include "engine/UpdateJob.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"

#include <vector>

namespace {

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

// The ways of the package's folders: below the install folder, when it brings
// folders of its own, and below the type's folder, whose own folders are on the
// way even when it brings none.
std::vector<FolderWay> PackageWays(const UpdateJob& job, const PackagePlan& plan, int16_t type,
                                   const std::string& narrowPath) {
    const std::string& installFolder = job.folders.installFolderAnsi;
    std::vector<FolderWay> ways;
    if (!narrowPath.empty())
        ways.push_back(WayBelow(installFolder, 0, narrowPath));
    const std::string destinationFolder = DestinationFolderOf(plan);
    if (!destinationFolder.empty() && !SamePath(destinationFolder, installFolder))
        ways.push_back(WayBelow(destinationFolder, TypeFolderCount(type), narrowPath));
    return ways;
}

} // namespace

// The installer's copy creates no folder of its own, so every folder that a
// destination needs is made here, parent first; one that exists is no matter.
// Both ways are looked at before either is made, so a link on one leaves the
// other as it was; each folder is made and looked at through the way, so none
// is made below a link. Ways that are whole already are not gone again.
std::string PackageInfo::CreatePackageFolders(const UpdateJob& job, const PackagePlan& plan) const {
    std::string narrowPath;
    if (job.folders.installFolderAnsi.empty() || !WideToAnsiExact(path, &narrowPath))
        return {};
    std::vector<FolderWay> toMake;
    for (const FolderWay& way : PackageWays(job, plan, type, narrowPath)) {
        FolderWay lookOnly = way;
        lookOnly.firstMade = way.folders.size();
        CHeldWay held;
        const std::string refusal = held.Hold(lookOnly);
        if (!refusal.empty())
            return refusal;
        if (!held.IsWhole())
            toMake.push_back(way);
    }
    for (const FolderWay& way : toMake) {
        CHeldWay held;
        const std::string refusal = held.Hold(way);
        if (!refusal.empty())
            return refusal;
    }
    return {};
}
