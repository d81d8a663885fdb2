#include "engine/PackagePlan.h"

#include "engine/ConfigFolders.h"
#include "engine/DataFolders.h"
#include "engine/PackageRules.h"
#include "engine/UpdateJob.h"
#include "platform/AnsiText.h"
#include "platform/NarrowPath.h"

namespace {

std::string DestinationBase(const ProductFolders& folders, int16_t type, const DataFolders& data) {
    switch (type) {
    case 1:
        return folders.dictionaryFolderAnsi;
    case 4:
        return data.common;
    case 5:
        return data.user;
    default:
        return folders.installFolderAnsi;
    }
}

// The narrow forms of the manifest texts, exactly as the manifest's bytes gave
// them; a text that does not come back the same is refused like an unsafe one.
struct NarrowTexts {
    std::string version;
    std::string path;
    std::string name;
};

const char* NarrowFormsOf(const PackageInfo& package, NarrowTexts* texts) {
    if (!WideToAnsiExact(package.version, &texts->version))
        return "version";
    if (!WideToAnsiExact(package.path, &texts->path))
        return "path";
    if (!WideToAnsiExact(package.name, &texts->name))
        return "name";
    return nullptr;
}

// The folders whose files belong to the updater itself: the cabinets and
// conflict sources, the manifest, the conflict list and the run log.
std::vector<std::string> UpdaterFolders(const ProductFolders& folders, const DataFolders& data) {
    std::vector<std::string> updater{UpdateFolderOf(folders)};
    for (const std::string& base : {data.user, data.common}) {
        if (!base.empty())
            updater.push_back(base + "config\\");
    }
    return updater;
}

std::string RefusalOf(const PackagePlan& plan, const std::vector<std::string>& updaterFolders) {
    for (const auto& [path, folder] : plan.containedPaths) {
        if (!LiesInside(path, folder))
            return "path outside its folder: " + AnsiToUtf8(path);
    }
    for (const std::string& target : {plan.destination, plan.namedCopyTarget}) {
        if (target.empty())
            continue;
        for (const std::string& folder : updaterFolders) {
            if (LiesInside(target, folder) || SamePath(target + "\\", folder))
                return "target inside the updater's own folder: " + AnsiToUtf8(target);
        }
    }
    return {};
}

} // namespace

DataFolders GetDataFolders() {
    return DataFolders{GetCommonDataFolder(), GetUserDataFolder()};
}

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

PackagePlan PlanPackage(const ProductFolders& folders, const PackageInfo& package,
                        const DataFolders& data) {
    PackagePlan plan;
    if (folders.installFolderAnsi.empty()) {
        plan.refusal = "the install folder cannot be named in the ANSI code page";
        return plan;
    }
    NarrowTexts texts;
    const char* key = RefusedTextKey(package);
    if (key == nullptr)
        key = NarrowFormsOf(package, &texts);
    if (key == nullptr && HasDestination(package.type))
        key = RefusedCutNameKey(package);
    if (key != nullptr) {
        plan.refusal = std::string("refused manifest text: ") + key;
        return plan;
    }

    const std::string& installFolder = folders.installFolderAnsi;
    const std::string updateFolder = UpdateFolderOf(folders);
    const std::string ownPart = texts.path + texts.name;
    plan.packageFile = updateFolder + texts.version + ".cab";
    plan.containedPaths.emplace_back(plan.packageFile, updateFolder);
    if (!texts.path.empty())
        plan.containedPaths.emplace_back(installFolder + texts.path, installFolder);
    // Without its base folder a destination would be relative to whatever the
    // current folder is: it is left empty and the install refused.
    const std::string base = DestinationBase(folders, package.type, data);
    if (HasDestination(package.type) && !base.empty()) {
        // Only the package's own part is cut: a ".cab" in the base folder's
        // name must not move the destination.
        plan.destination = base + CutAtCab(ownPart);
        plan.containedPaths.emplace_back(plan.destination, base);
    }
    if (HasNamedCopy(package.type)) {
        plan.namedCopyTarget = installFolder + ownPart;
        plan.containedPaths.emplace_back(plan.namedCopyTarget, installFolder);
    }
    plan.refusal = RefusalOf(plan, UpdaterFolders(folders, data));
    return plan;
}
