#pragma once

#include "pack/PlanFolders.h"
#include "pack/UpdateCheck.h"

#include <string>
#include <utility>
#include <vector>

// What the updater would do with the package, in one word or two: "installs",
// "runs", "would fail", "would be a conflict", "passed over".
std::string OutcomeOf(const PackageVerdict& verdict);

// The package and its verdict as a JSON object, with `extra` members after
// its version.
std::string VerdictJson(const PackageVerdict& verdict, const PlanFolders& folders,
                        const std::vector<std::pair<std::string, std::string>>& extra = {});
