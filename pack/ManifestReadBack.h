#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

// The packages of the manifest at `path` exactly as the updater's reader takes
// them (engine/Manifest.cpp): through the same INI library, one package for
// every section with a "version" value, in the order of the sections' first
// appearance, which is the order the updater applies them in; texts in the
// code page, numbers converted and narrowed as it does. The updater's reader
// fills an update job of the running product, which the packer has none of.
// False, reading nothing, when there is no such file.
bool ReadManifestPackages(const std::string& path, std::vector<PackageInfo>* packages);
