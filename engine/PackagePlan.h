#pragma once

#include "engine/PackageInfo.h"
#include "engine/ProductFolders.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where one package leads: its cabinet, the file it installs, the install-folder
// copy of types 4 and 5, and the folders each must stay in. The apply loop
// installs by the plan; the publishing tool prints and checks the same plan.

// The product's folders below the two application-data folders, in ANSI form
// with a trailing backslash; empty when a folder cannot be had.
struct DataFolders {
    std::string common;
    std::string user;
};

DataFolders GetDataFolders();

// Types 0, 1, 3, 4, 5 and 6 are reported with a progress message; any other
// type is passed over.
bool IsReportedType(int16_t type);
// Every reported type but the program package (3) installs a file.
bool HasDestination(int16_t type);
// Types 4 and 5 also put a copy under the install folder.
bool HasNamedCopy(int16_t type);

struct PackagePlan {
    std::string packageFile;
    std::string destination; // empty without one, or when its base folder cannot be had
    std::string namedCopyTarget;
    // Why the package must not be touched, for the run log; empty when its texts
    // and paths pass every rule.
    std::string refusal;
    std::vector<std::pair<std::string, std::string>> containedPaths; // (path, folder)
};

// The plan of one package for the product in `folders` (its ANSI forms). A
// plan with a refusal must not be installed; refusals are decided from the
// texts and paths alone, never from what lies on the disk.
PackagePlan PlanPackage(const ProductFolders& folders, const PackageInfo& package,
                        const DataFolders& data);
