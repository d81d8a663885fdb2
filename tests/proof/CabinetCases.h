#pragma once

#include "tests/proof/HostileCase.h"

#include <vector>

namespace proof {

// A good cabinet cut short at evenly spaced lengths: no package of them
// installs anything.
std::vector<NamedCase> CutCabinetCases();

// 200 copies of a good cabinet with random bytes changed, 20 packages a run.
std::vector<NamedCase> DamagedCabinetCases();

// Member names that would leave the update folder, and cabinets of odd shape:
// no member, an empty member, a very long name, a set whose next part is absent.
std::vector<NamedCase> OddCabinetCases();

} // namespace proof
