#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

// The packages of the manifest at `path`, read by the updater's own reader: one
// package for every section with a "version" value, in the order of the
// sections' first appearance, which is the order the updater applies them in.
// False, reading nothing (and creating nothing), when there is no such file.
bool ReadManifestPackages(const std::string& path, std::vector<PackageInfo>* packages);
