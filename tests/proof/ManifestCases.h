#pragma once

#include "tests/proof/HostileCase.h"

#include <vector>

namespace proof {

// Manifests whose paths try every way out of the product's folders: through
// "version", "path" and "name".
std::vector<NamedCase> EscapeCases();

// Extreme "type" and "size" values, each package checked against the written
// conversion: installed where its 16-bit type sends it, or not at all.
std::vector<NamedCase> NumberCases();

// Manifests that are large, malformed or not text at all.
std::vector<NamedCase> MalformedManifestCases();

// Packages for a data folder that cannot be had: a file stands where the
// product's folder below the all-users application-data folder would begin.
std::vector<NamedCase> NoDataFolderCases();

} // namespace proof
