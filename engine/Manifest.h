#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

class UpdateJob;

// Appends one record to the job's packages for every section of the manifest at
// `path` that has a "version" value, in the order of the sections' first
// appearance, and keeps the code page mark of its "update" section in the job.
// A missing manifest is created empty; an existing one is not changed.
void ReadManifest(const std::string& path, UpdateJob& job);

// The same records, for a reader that has no update job (the publishing tool).
std::vector<PackageInfo> ReadManifestPackages(const std::string& path);

// The update serial of the manifest's "update" section (a section without
// "version", which every package reader passes over); 0 when the manifest has
// none that is well formed (see ParseUpdateSerial).
long long ReadManifestSerial(const std::string& path);

// The run log's line for a manifest whose code page mark (the "codepage" of its
// "update" section, which the publishing tool writes) is `mark`, read by a
// program whose ANSI code page is `ansiCodePage`: a warning when the mark names
// another code page or none at all; empty when it names this one or is missing
// (a manifest of a tool that wrote no mark).
std::string CodePageMarkWarning(const std::string& mark, unsigned ansiCodePage);
