#pragma once

#include "tests/support/CabinetBuilder.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace proof {

using testing_support::CabinetMember;

// The bytes of a cabinet made by the system's compressor; empty when it refuses.
std::string CabinetBytes(
    const std::vector<CabinetMember>& members,
    testing_support::CabinetCompression compression = testing_support::CabinetCompression::Mszip);

// The bytes of an uncompressed cabinet written byte by byte, for member names
// and set markers the compressor will not write.
std::string RawCabinetBytes(const std::vector<CabinetMember>& members,
                            const testing_support::RawCabinetOptions& options = {});

// `count` prefixes of `cabinet`, evenly spaced from length 0 up to, not
// including, the whole length.
std::vector<std::string> CutCabinets(const std::string& cabinet, int count);

// A copy of `cabinet` with a few bytes replaced by random ones, chosen by `seed`.
std::string DamagedCopy(const std::string& cabinet, std::uint32_t seed);

// Content that does not compress away, chosen by `seed`.
std::string RandomText(std::size_t size, std::uint32_t seed);

} // namespace proof
