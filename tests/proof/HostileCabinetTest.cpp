// Whole runs of the updater on packages whose cabinets are cut, damaged, or
// built to leave the update folder.
#include "tests/proof/BatchGuard.h"
#include "tests/proof/CabinetCases.h"

#include <gtest/gtest.h>

namespace proof {
namespace {

void CheckAll(const std::vector<NamedCase>& cases) {
    BatchGuard guard;
    for (const NamedCase& hostile : cases)
        CheckHostileCase(hostile);
    guard.CheckDriveUnchanged();
}

TEST(HostileCabinets, CutCabinetsInstallNothing) {
    CheckAll(CutCabinetCases());
}

TEST(HostileCabinets, DamagedCabinetsHarmNothingElse) {
    CheckAll(DamagedCabinetCases());
}

TEST(HostileCabinets, OddMembersStayInTheUpdateFolder) {
    CheckAll(OddCabinetCases());
}

} // namespace
} // namespace proof
