// Whole runs of the updater on generated products and updates, held to what
// the oracle works out from the manifest, the rules and the starting state.
// The fixed seeds run in every suite; STOWLARK_SEED (one seed or several,
// separated by commas) runs chosen seeds instead, as scripts/soak.sh does.
#include "tests/generated/GeneratedRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Seeds that have run clean; a seed that once found a fault, once the fault is
// understood and mended, joins them. The notes name the fault a seed shows when
// that fault is put back into the program.
const std::uint64_t kFixedSeeds[] = {
    1,
    2,
    3,
    4, // a folder target moved aside and replaced by a file
    5, // a stray "~stowlark.tmp" in a target folder deleted
    6, // a conflict source overwritten by a later extraction of its member; sources
       // compared by bytes, not as Windows compares names
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    26,
    27,
    28,
    29,
    30,
    31,
    32,
    33,
    34,
    35,
    39, // a device name accepted as a path component
    // Two packages whose versions name one cabinet file (".cab"): the later
    // cabinet is the one on the disk when the earlier package is applied.
    18440231456507943376u,
    // A target held open sharing writing, written in place with a read-only
    // member, then the target of a later package, which must meet it
    // read-only.
    3093,
};

// Under the code pages besides 1252 every third row of a table runs: the
// whole set three times over would cost the suite more than it adds.
template <size_t N> std::vector<std::uint64_t> SeedsOf(const std::uint64_t (&table)[N]) {
    if (std::getenv("STOWLARK_SEED") != nullptr)
        return {};
    const size_t step = GetACP() == 1252 ? 1 : 3;
    std::vector<std::uint64_t> seeds;
    for (size_t i = 0; i < N; i += step)
        seeds.push_back(table[i]);
    return seeds;
}

std::vector<std::uint64_t> ChosenSeeds() {
    std::vector<std::uint64_t> seeds;
    const char* text = std::getenv("STOWLARK_SEED");
    while (text != nullptr && *text != '\0') {
        char* end = nullptr;
        seeds.push_back(std::strtoull(text, &end, 0));
        if (end == text)
            break;
        text = *end == ',' ? end + 1 : end;
    }
    return seeds;
}

std::string SeedName(const ::testing::TestParamInfo<std::uint64_t>& info) {
    return "seed_" + std::to_string(info.param);
}

class GeneratedRun : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(GeneratedRun, EndsAsTheOracleSays) {
    generated::CheckGeneratedRun(GetParam());
}

// Seeds of the kill-and-rerun mode: each decides whether its run is killed
// and when (see RunKill.h); the rerun is held to the oracle.
const std::uint64_t kKilledSeeds[] = {
    101,  103, 104, 106, 108, 109, 110, 112,
    3021, // killed while its conflict list is written over in place
};

// STOWLARK_MODE chooses the mode of the chosen seeds: "killed" (killed and
// rerun), "fault-drive" (on the fault drive), "config-fault-drive" (the
// configuration folder on it), "links" (folders laid out as links), otherwise
// one plain run.
std::vector<std::uint64_t> ChosenSeedsOfMode(const std::string& mode) {
    const char* chosen = std::getenv("STOWLARK_MODE");
    if ((chosen != nullptr ? std::string(chosen) : std::string()) != mode)
        return {};
    return ChosenSeeds();
}

class KilledAndRerun : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(KilledAndRerun, EndsAsTheOracleSays) {
    generated::CheckKilledAndRerun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, KilledAndRerun, ::testing::ValuesIn(SeedsOf(kKilledSeeds)),
                         SeedName);
INSTANTIATE_TEST_SUITE_P(Chosen, KilledAndRerun, ::testing::ValuesIn(ChosenSeedsOfMode("killed")),
                         SeedName);

// Seeds whose cases also hold leftovers that nothing proves the program's own
// (stale asides, read-only or held) and a conflict list held open.
const std::uint64_t kLeftoverSeeds[] = {
    201, 202, 203, 204, 205, 206, 207, 208,
};

class WithLeftovers : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(WithLeftovers, EndsAsTheOracleSays) {
    generated::CheckWithLeftovers(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, WithLeftovers, ::testing::ValuesIn(SeedsOf(kLeftoverSeeds)),
                         SeedName);

// Seeds whose cabinet carries a member named by the 8.3 alias of a source
// that the earlier conflict list names by its long name. Each one fails when
// the guard of listed sources compares names only (the source is written over).
const std::uint64_t kAliasedSourceSeeds[] = {
    402, 405, 406, 408, 409,
};

class WithAliasedSource : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(WithAliasedSource, EndsAsTheOracleSays) {
    generated::CheckWithAliasedSource(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, WithAliasedSource,
                         ::testing::ValuesIn(SeedsOf(kAliasedSourceSeeds)), SeedName);

// Seeds whose earlier journal records temporary files of a killed run, one at
// least held open without delete sharing during the run: each fails when a
// held leftover leaves the journal, 501 when a copy in its folder does not
// take the next free temporary name, 502 (with one that nobody holds) when the
// run's start does not delete the leftovers it can.
const std::uint64_t kHeldTemporarySeeds[] = {
    501, 502, 503, 504, 505, 506,
};

class WithHeldTemporaries : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(WithHeldTemporaries, EndsAsTheOracleSays) {
    generated::CheckWithHeldTemporaries(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, WithHeldTemporaries,
                         ::testing::ValuesIn(SeedsOf(kHeldTemporarySeeds)), SeedName);

// Seeds whose cases lay folders out as links to folders of another user: the
// packages whose ways pass a link fail, and nothing changes where it points.
// Each of them but 604, 605 and 606 fails when the check for a reparse point is
// taken out of the way's folders; those three draw links that no package able
// to succeed passes, which must change nothing either.
const std::uint64_t kLinkSeeds[] = {
    601, 602, 603, 604, 605, 606, 607, 608, 609, 612, 613, 614,
    617, // the update folder a link: fails when the packages read it all the same
    650, // the same
};

class WithLinks : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(WithLinks, EndsAsTheOracleSays) {
    generated::CheckWithLinks(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, WithLinks, ::testing::ValuesIn(SeedsOf(kLinkSeeds)), SeedName);
INSTANTIATE_TEST_SUITE_P(Chosen, WithLinks, ::testing::ValuesIn(ChosenSeedsOfMode("links")),
                         SeedName);

// Seeds whose install folder lies on the fault drive, nearly full.
const std::uint64_t kFaultDriveSeeds[] = {
    301, 302, 303, 304, 305, 306, 307, 308,
};

class OnFaultDrive : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(OnFaultDrive, LeavesNothingPartial) {
    generated::CheckOnFaultDrive(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, OnFaultDrive, ::testing::ValuesIn(SeedsOf(kFaultDriveSeeds)),
                         SeedName);
INSTANTIATE_TEST_SUITE_P(Chosen, OnFaultDrive,
                         ::testing::ValuesIn(ChosenSeedsOfMode("fault-drive")), SeedName);

// Seeds whose configuration folder (and the user's data folder) lies on the
// fault drive, nearly full: the conflict list's save may not fit.
const std::uint64_t kConfigFaultDriveSeeds[] = {
    321, 322, 323, 324, 5030,
};

class WithConfigOnFaultDrive : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(WithConfigOnFaultDrive, LosesNoPromise) {
    generated::CheckWithConfigOnFaultDrive(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixed, WithConfigOnFaultDrive,
                         ::testing::ValuesIn(SeedsOf(kConfigFaultDriveSeeds)), SeedName);
INSTANTIATE_TEST_SUITE_P(Chosen, WithConfigOnFaultDrive,
                         ::testing::ValuesIn(ChosenSeedsOfMode("config-fault-drive")), SeedName);

INSTANTIATE_TEST_SUITE_P(Fixed, GeneratedRun, ::testing::ValuesIn(SeedsOf(kFixedSeeds)), SeedName);
INSTANTIATE_TEST_SUITE_P(Chosen, GeneratedRun, ::testing::ValuesIn(ChosenSeedsOfMode("")),
                         SeedName);

// With chosen seeds (a soak) the fixed tables expand to nothing, and so do
// the chosen seeds of the other modes: an empty suite is then what was asked.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GeneratedRun);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KilledAndRerun);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WithLeftovers);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WithAliasedSource);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WithHeldTemporaries);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WithLinks);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OnFaultDrive);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WithConfigOnFaultDrive);

} // namespace
