/*
 * Builds cabinets as byte strings and derives broken ones from them. The two builders write to a
 * path in a scratch folder, and BytesOf reads the result back. DamagedCopy and RandomText take
 * their randomness from a std::mt19937 seeded by the caller, so the same arguments give the same
 * bytes again.
 */
#include "tests/proof/ProofCabinets.h"

#include "tests/support/TestFiles.h"

using namespace testing_support;

namespace proof {

namespace {

template <typename Build> std::string BytesOf(Build build) {
    TempFolder scratch("proof-cab");
    const std::string path = scratch / "made.cab";
    std::string bytes;
    if (!build(path) || !ReadFile(path, &bytes))
        return {};
    return bytes;
}

} // namespace

std::string CabinetBytes(const std::vector<CabinetMember>& members,
                         CabinetCompression compression) {
    return BytesOf(
        [&](const std::string& path) { return BuildCabinet(path, members, compression); });
}

std::string RawCabinetBytes(const std::vector<CabinetMember>& members,
                            const RawCabinetOptions& options) {
    return BytesOf(
        [&](const std::string& path) { return BuildRawCabinet(path, members, options); });
}

std::vector<std::string> CutCabinets(const std::string& cabinet, int count) {
    std::vector<std::string> cuts;
    // Multiplying before dividing spaces the cuts: 100 bytes and a count of 4 give lengths 0, 25,
    // 50 and 75. A cabinet shorter than `count` yields repeated prefixes.
    for (int i = 0; i < count; ++i)
        cuts.push_back(cabinet.substr(0, cabinet.size() * i / count));
    return cuts;
}

std::string DamagedCopy(const std::string& cabinet, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string damaged = cabinet;
    // Without this return the modulo below would divide by zero.
    if (damaged.empty())
        return damaged;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
        const std::size_t at = random() % damaged.size();
        // Never the same byte again: every change is a real change.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    }
    return damaged;
}

std::string RandomText(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    return text;
}

} // namespace proof
