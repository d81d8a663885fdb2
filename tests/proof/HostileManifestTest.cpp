// Whole runs of the updater on manifests that try to leave the product's
// folders, hold extreme numbers, or are not sane text at all.
#include "tests/proof/BatchGuard.h"
#include "tests/proof/HostileCase.h"
#include "tests/proof/ManifestCases.h"

#include <gtest/gtest.h>

namespace proof {
namespace {

// A plain run with only the valid package: what it changes outside the product
// is what the prefix itself changes, and the other tests allow nothing more.
TEST(HostileManifests, ControlRunChangesNothingOutsideTheProduct) {
    CheckHostileBatch({{"control", [](const ProofProduct& product) {
                            HostileCase control;
                            AddGoodPackage(product, &control);
                            return control;
                        }}});
}

TEST(HostileManifests, NoPathLeavesTheProductFolders) {
    CheckHostileBatch(EscapeCases());
}

TEST(HostileManifests, ExtremeNumbersFollowTheWrittenConversion) {
    CheckHostileBatch(NumberCases());
}

TEST(HostileManifests, MalformedManifestsHarmNothing) {
    CheckHostileBatch(MalformedManifestCases());
}

// The current folder of the run is the outside folder: a package written
// relative to it for want of its data folder shows there.
TEST(HostileManifests, WithoutADataFolderNothingIsWrittenElsewhere) {
    CheckHostileBatch(NoDataFolderCases());
}

} // namespace
} // namespace proof
