// Whole runs of the updater on generated products and updates, held to what
// the oracle works out from the manifest, the rules and the starting state.
// The fixed seeds run in every suite; STOWLARK_SEED (one seed or several,
// separated by commas) runs chosen seeds instead, as scripts/soak.sh does.
#include "tests/generated/GeneratedRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Seeds that have run clean; a seed that once found a fault, once the fault is
// understood and mended, joins them.
const std::uint64_t kFixedSeeds[] = {
    1,
    2,
    3,
};

std::vector<std::uint64_t> FixedSeeds() {
    if (std::getenv("STOWLARK_SEED") != nullptr)
        return {};
    return std::vector<std::uint64_t>(std::begin(kFixedSeeds), std::end(kFixedSeeds));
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

INSTANTIATE_TEST_SUITE_P(Fixed, GeneratedRun, ::testing::ValuesIn(FixedSeeds()), SeedName);
INSTANTIATE_TEST_SUITE_P(Chosen, GeneratedRun, ::testing::ValuesIn(ChosenSeeds()), SeedName);

} // namespace
