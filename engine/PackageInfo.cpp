#include "engine/PackageInfo.h"

#include "engine/PackagePlan.h"
#include "engine/PackageWays.h"
#include "engine/UpdateJob.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"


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

} // namespace

// The installer's copy creates no folder of its own, so every folder that a
// destination needs is made here, parent first; one that exists is no matter.
// Each is made and looked at through the way, so none is made below a link.
std::string PackageInfo::CreatePackageFolders(const UpdateJob& job, const PackagePlan& plan) const {
    const std::string& installFolder = job.folders.installFolderAnsi;
    std::string narrowPath;
    if (installFolder.empty() || !WideToAnsiExact(path, &narrowPath))
        return {};
    CHeldWay way;
    if (!narrowPath.empty()) {
        const std::string refusal = way.Hold(WayBelow(installFolder, 0, narrowPath));
        if (!refusal.empty())
            return refusal;
    }
    // The type's own folders are on the way even when the package brings no
    // folder of its own.
    const std::string destinationFolder = DestinationFolderOf(plan);
    if (destinationFolder.empty() || SamePath(destinationFolder, installFolder))
        return {};
    return way.Hold(WayBelow(destinationFolder, TypeFolderCount(type), narrowPath));
}
