#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

// The packages of the manifest at `path`, read by the updater's own reader: one
// package for every section with a "version" value, in the order of the
// sections' first appearance, which is the order the updater applies them in.
// False, reading nothing (and creating nothing), when there is no such file.
bool ReadManifestPackages(const std::string& path, std::vector<PackageInfo>* packages);

// The same packages as an updater on a machine of `codePage` reads them: their
// texts decoded in that code page rather than this machine's.
bool ReadManifestPackagesIn(const std::string& path, unsigned codePage,
                            std::vector<PackageInfo>* packages);

// The update's own section (one named "update" without a "version"): the code
// page its texts are in and its serial; 0 for what it does not give.
struct UpdateMark {
    unsigned codePage = 0;
    long long serial = 0;
};
UpdateMark ReadUpdateMark(const std::string& path);
