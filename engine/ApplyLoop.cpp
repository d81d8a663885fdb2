#include "engine/DataFolders.h"
#include "engine/PackageRules.h"
#include "engine/Sha256.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "install/PackageInstaller.h"
#include "platform/AnsiText.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

constexpr DWORD kPauseAfterPackageMs = 50;

struct DataFolders {
    std::string common;
    std::string user;
};

// Every path that one package leads to, each with the folder it must stay in.
struct PackagePlan {
    std::string packageFile;
    std::string destination;
    std::string namedCopyTarget;
    std::vector<std::pair<std::string, std::string>> containedPaths; // (path, folder)
};

bool IsReportedType(int16_t type) {
    switch (type) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
        return true;
    default:
        return false;
    }
}

bool HasDestination(int16_t type) {
    return IsReportedType(type) && type != 3;
}

bool HasNamedCopy(int16_t type) {
    return type == 4 || type == 5;
}

std::string DestinationBase(const UpdateJob& job, int16_t type, const DataFolders& data) {
    switch (type) {
    case 1:
        return WideToAnsi(job.folders.GetDictionaryFolder());
    case 4:
        return data.common;
    case 5:
        return data.user;
    default:
        return WideToAnsi(job.folders.GetInstallFolder());
    }
}

PackagePlan PlanPackage(const UpdateJob& job, const PackageInfo& package, const DataFolders& data) {
    const std::string installFolder = WideToAnsi(job.folders.GetInstallFolder());
    const std::string updateFolder = UpdateFolderOf(job.folders);
    const std::string path = WideToAnsi(package.path);
    const std::string ownPart = path + WideToAnsi(package.name);

    PackagePlan plan;
    plan.packageFile = updateFolder + WideToAnsi(package.version) + ".cab";
    plan.containedPaths.emplace_back(plan.packageFile, updateFolder);
    if (!path.empty())
        plan.containedPaths.emplace_back(installFolder + path, installFolder);
    if (HasDestination(package.type)) {
        // Only the package's own part is cut: a ".cab" in the base folder's
        // name must not move the destination.
        const std::string base = DestinationBase(job, package.type, data);
        plan.destination = base + CutAtCab(ownPart);
        plan.containedPaths.emplace_back(plan.destination, base);
    }
    if (HasNamedCopy(package.type)) {
        plan.namedCopyTarget = installFolder + ownPart;
        plan.containedPaths.emplace_back(plan.namedCopyTarget, installFolder);
    }
    return plan;
}

bool StaysInside(const PackagePlan& plan) {
    for (const auto& [path, folder] : plan.containedPaths) {
        if (!LiesInside(path, folder))
            return false;
    }
    return true;
}

// The size that the file's status gives, or 0 when it cannot be read.
long long FileSize(const std::string& path) {
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) != 0)
        return 0;
    return status.st_size;
}

// The message that reports the package, or 0 when it is passed over unreported.
UINT ApplyPackage(UpdateJob& job, const PackageInfo& package, const DataFolders& data) {
    const UINT refused = IsReportedType(package.type) ? WM_PACKAGE_FAILED : 0;
    if (!HasSafeTexts(package))
        return refused;
    const PackagePlan plan = PlanPackage(job, package, data);
    if (!StaysInside(plan))
        return refused;
    package.CreatePackageFolders(job);
    if (!IsReportedType(package.type))
        return 0;
    // A checksum protects the named copy too, which comes before the size test.
    if (!package.sha256.empty() && !FileMatchesSha256(plan.packageFile, package.sha256))
        return WM_PACKAGE_FAILED;
    if (HasNamedCopy(package.type))
        InstallNamedCopy(job, plan.packageFile, plan.namedCopyTarget);
    // Program packages pass the size test too: downloaded code runs only checked.
    if (FileSize(plan.packageFile) != package.size)
        return WM_PACKAGE_FAILED;
    const bool done = package.type == 3 ? RunPackageProgram(plan.packageFile)
                                        : InstallPackage(job, plan.packageFile, plan.destination);
    return done ? WM_PACKAGE_DONE : WM_PACKAGE_FAILED;
}

} // namespace

void UpdateJob::Apply() {
    const DataFolders data{GetCommonDataFolder(), GetUserDataFolder()};
    int count = 0;
    for (const PackageInfo& package : packages) {
        const UINT message = ApplyPackage(*this, package, data);
        if (message == 0)
            continue;
        ++count;
        PostMessageW(progressWindow, message, static_cast<WPARAM>(count),
                     static_cast<LPARAM>(PackageCount()));
        Sleep(kPauseAfterPackageMs);
    }
    RunPostInstallScript();
}
