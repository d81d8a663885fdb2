#pragma once

#include "pack/cabinet/CabinetWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds cabinet files for tests, so that no binary fixture is kept in the tree.
namespace testing_support {

// One member as it is to be stored: its name byte for byte (folders separated by
// backslashes), its content, its MS-DOS date and time, and its attribute byte.
struct CabinetMember {
    std::string name;
    std::string content;
    std::uint16_t date = DosDate(2021, 6, 15);
    std::uint16_t time = DosTime(13, 45, 30);
    std::uint16_t attributes = 0x20;

    static std::uint16_t DosDate(int year, int month, int day);
    static std::uint16_t DosTime(int hour, int minute, int second);
};

// A member with the default date and time.
CabinetMember Member(const std::string& name, const std::string& content,
                     std::uint16_t attributes = 0x20);

using ::CabinetCompression;

// Writes `path` through the product's cabinet writer, all members in one
// cabinet folder. False when the library is missing or refuses.
bool BuildCabinet(const std::string& path, const std::vector<CabinetMember>& members,
                  CabinetCompression compression = CabinetCompression::Mszip);

// Header fields and member markers that the compressor never writes on request:
// a cabinet that announces a previous or a next cabinet of a set, and members
// continued from or into them.
struct RawCabinetOptions {
    std::string previousCabinet; // announced when not empty
    std::string previousDisk;
    std::string nextCabinet; // announced when not empty
    std::string nextDisk;
    bool firstMemberContinuedFromPrevious = false;
    // The last member's size exceeds what this cabinet holds of it; the rest would
    // be in the next cabinet.
    bool lastMemberContinuesInNext = false;
};

// Writes an uncompressed cabinet byte by byte, storing every member's attribute
// field as given (all 16 bits).
bool BuildRawCabinet(const std::string& path, const std::vector<CabinetMember>& members,
                     const RawCabinetOptions& options = RawCabinetOptions());

} // namespace testing_support
