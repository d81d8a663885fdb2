#pragma once

#include <string>

class UpdateJob;

// Appends one record to the job's packages for every section of the manifest at
// `path` that has a "version" value, in the order of the sections' first
// appearance. A missing manifest is created empty; an existing one is not changed.
void ReadManifest(const std::string& path, UpdateJob& job);
