#pragma once

#include "engine/PackageInfo.h"
#include "engine/PackagePlan.h"
#include "pack/PlanFolders.h"

#include <string>
#include <vector>

// The publisher's package list: an INI file with one section per package and
// the keys `file`, `type`, `path`, `name` (default: the file's name), `desc`
// and `version` (default: the section and the start of the content's SHA-256).
// Its texts are in the code page that the manifest is read in, byte for byte.

struct ListedPackage {
    std::string source;     // the new file (ANSI path)
    std::string member;     // the name its cabinet member carries; empty for a program
    PackageInfo info;       // as the manifest will give it, size and sha256 aside
    PackagePlan plan;       // for the notional product
    std::string rawVersion; // the texts as the manifest will hold them
    std::string rawName;
    std::string rawPath;
    std::string rawDesc;
    long long sourceSize = 0;
};

// Reads the list at `path` and plans every package for `folders`. Every problem
// that would make the update fail, or leave it to do other than the list says,
// is one line of `problems` naming the section and the key; the packages are
// good to make only when there is none.
std::vector<ListedPackage> ReadPackageList(const std::string& path, const PlanFolders& folders,
                                           std::vector<std::string>* problems);
