#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

class UpdateJob;

// Appends one record to the job's packages for every section of the manifest at
// `path` that has a "version" value, in the order of the sections' first
// appearance. A missing manifest is created empty; an existing one is not changed.
void ReadManifest(const std::string& path, UpdateJob& job);

// The same records, for a reader that has no update job (the publishing tool).
std::vector<PackageInfo> ReadManifestPackages(const std::string& path);

// The update serial of the manifest's "update" section (a section without
// "version", which every package reader passes over); 0 when the manifest has
// none that is well formed (see ParseUpdateSerial).
long long ReadManifestSerial(const std::string& path);
