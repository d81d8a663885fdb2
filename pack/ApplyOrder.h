#pragma once

#include "pack/PlanFolders.h"
#include "pack/UpdateCheck.h"

#include <string>
#include <vector>

// Prints the packages in the order the updater applies them, which is the
// manifest's order (the updater neither sorts nor groups them): what each one
// does and where it leads, and whether it would fail. Below each package that
// installs a file, which member of its cabinet becomes the target: on every
// run with showMembers, otherwise only with --verbose.
void PrintApplyOrder(const std::vector<PackageVerdict>& verdicts, const PlanFolders& folders,
                     bool showMembers);

// What the updater would do with the package, for a person to read (UTF-8).
std::string DescribePackage(const PackageVerdict& verdict, const PlanFolders& folders);
