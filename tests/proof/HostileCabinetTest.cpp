// Whole runs of the updater on packages whose cabinets are cut, damaged, or
// built to leave the update folder.
#include "tests/proof/BatchGuard.h"
#include "tests/proof/CabinetCases.h"

#include <gtest/gtest.h>

namespace proof {
namespace {

TEST(HostileCabinets, CutCabinetsInstallNothing) {
    CheckHostileBatch(CutCabinetCases());
}

TEST(HostileCabinets, DamagedCabinetsHarmNothingElse) {
    CheckHostileBatch(DamagedCabinetCases());
}

TEST(HostileCabinets, OddMembersStayInTheUpdateFolder) {
    CheckHostileBatch(OddCabinetCases());
}

} // namespace
} // namespace proof
