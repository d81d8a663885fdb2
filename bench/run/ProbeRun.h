#pragma once

// Runs FloorProbe.exe, the file work that a package cannot avoid, and checks
// that it did that work.

#include "bench/run/RunTiming.h"

#include <string>
#include <vector>

namespace run_bench {

struct ProbePackage {
    std::string member;  // in the update folder
    std::string target;  // in the install folder
    std::string content; // the file the probe writes the member from; empty: the member lies there
};

// Runs the probe over the packages, with its list and times files in
// `folder`. It must end with exit code 0 and count every step once a package;
// its steps are the timing's, "total" among them.
Timing RunFloorProbe(const std::vector<ProbePackage>& packages, const std::string& folder);

// No member in the update folder, and no aside ("...rename_file") or
// temporary copy ("~stowlark....tmp") in the install folder.
void ExpectNoLeftovers(const std::vector<std::string>& members, const std::string& install,
                       const std::string& run);

} // namespace run_bench
