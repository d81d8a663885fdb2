#pragma once

#include "engine/PackageInfo.h"
#include "engine/PackagePlan.h"
#include "pack/ListFile.h"
#include "pack/PlanFolders.h"

#include <string>
#include <utility>
#include <vector>

// The publisher's package list: one section per package with the keys `file`,
// `type`, `path`, `name` (default: the file's name), `desc` and `version`
// (default: the section and the start of the cabinet's SHA-256). Its texts are
// converted exactly into the update's code page, in which the manifest holds
// them; the package records hold them in wide form.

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
    // The version's text before the content's digits, when the list leaves the
    // version to them; empty when it gives one.
    std::wstring versionStem;
    int line = 0;                                      // the section's line in the list
    std::vector<std::pair<std::string, int>> keyLines; // the line of each key given
};

struct ListReading {
    ListEncoding encoding = ListEncoding::Automatic;
    unsigned codePage = 0; // the update's code page
};

// Gives a package whose version the list leaves to its content the digits of
// its cabinet's SHA-256 (lower-case hexadecimal), and plans it anew; false when
// the version is refused then.
bool SetContentVersion(ListedPackage& package, const std::string& cabinetSha256, unsigned codePage,
                       const PlanFolders& folders);
// The section of an earlier package of the same version as packages[index];
// empty when there is none.
std::string SameVersionAsEarlier(const std::vector<ListedPackage>& packages, size_t index);

enum class PackageListResult { Good, Refused, Unreadable };

// Reads the list at `path` and plans every package for `folders`. Every problem
// that would make the update fail, or leave it to do other than the list says,
// is one line of `problems` naming the list's file and line, the section and
// the key; the packages are good to make only when there is none.
PackageListResult ReadPackageList(const std::string& path, const ListReading& reading,
                                  const PlanFolders& folders, std::vector<ListedPackage>* packages,
                                  std::vector<std::string>* problems);
