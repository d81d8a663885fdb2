/*
 * Builds cabinets for tests in two ways. BuildCabinet writes the contents to temporary files and
 * hands their paths to WriteCabinet. BuildRawCabinet lays out the bytes itself, uncompressed and
 * in one folder, so it can also describe members that cross into neighbouring cabinets. It appends
 * header, folder record, member entries and data blocks in that order, writing zeros for offsets
 * and sizes that it patches once they are known.
 */
#include "tests/support/CabinetBuilder.h"

#include "tests/support/TestFiles.h"

namespace testing_support {

CabinetMember Member(const std::string& name, const std::string& content,
                     std::uint16_t attributes) {
    CabinetMember member;
    member.name = name;
    member.content = content;
    member.attributes = attributes;
    return member;
}

// Packs seven bits of years since 1980, four of month and five of day: year 2000, month 2, day 3
// gives 0x2843. Years outside 1980 to 2107 do not fit.
std::uint16_t CabinetMember::DosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are kept in steps of two, so 13:45:31 is stored as 13:45:30, 0x6DAF.
std::uint16_t CabinetMember::DosTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

bool BuildCabinet(const std::string& path, const std::vector<CabinetMember>& members,
                  CabinetCompression compression) {
    TempFolder work("cabbuild");
    std::vector<CabinetEntry> entries;
    for (size_t i = 0; i < members.size(); ++i) {
        // Numbered source names let members share a name or carry folders in it. WriteCabinet gets
        // paths, so work must outlive that call.
        const std::string source = work.Path() + "member" + std::to_string(i);
        if (!WriteFile(source, members[i].content))
            return false;
        entries.push_back(CabinetEntry{source, members[i].name, members[i].date, members[i].time,
                                       members[i].attributes});
    }
    return WriteCabinet(path, entries, compression);
}

namespace {

// Low byte first, as the format wants; bits above the sixteenth are dropped.
void Put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, unsigned long value) {
    Put16(out, value & 0xFFFF);
    Put16(out, (value >> 16) & 0xFFFF);
}

void PutText(std::string& out, const std::string& text) {
    out += text;
    out.push_back('\0');
}

constexpr unsigned kPreviousCabinet = 0x0001;
constexpr unsigned kNextCabinet = 0x0002;
constexpr unsigned kContinuedFromPrevious = 0xFFFD;
constexpr unsigned kContinuedToNext = 0xFFFE;
constexpr unsigned kContinuedBothWays = 0xFFFF;
constexpr size_t kBlockSize = 32768;
constexpr unsigned long kMissingTail = 1000;

std::string RawHeader(const RawCabinetOptions& options, size_t memberCount) {
    unsigned flags = 0;
    std::string names;
    if (!options.previousCabinet.empty()) {
        flags |= kPreviousCabinet;
        PutText(names, options.previousCabinet);
        PutText(names, options.previousDisk);
    }
    if (!options.nextCabinet.empty()) {
        flags |= kNextCabinet;
        PutText(names, options.nextCabinet);
        PutText(names, options.nextDisk);
    }
    std::string header = "MSCF";
    Put32(header, 0);
    Put32(header, 0); // cabinet size, patched at the end
    Put32(header, 0);
    Put32(header, 0); // offset of the first member entry, patched
    Put32(header, 0);
    header.push_back(3);
    header.push_back(1);
    Put16(header, 1);
    Put16(header, static_cast<unsigned>(memberCount));
    Put16(header, flags);
    Put16(header, 0x1234);
    Put16(header, options.previousCabinet.empty() ? 0 : 1);
    return header + names;
}

// A raw cabinet has one folder, index 0; the special values replace it for a first or last member
// that crosses a border. A sole member can do both.
unsigned FolderIndexOf(size_t i, size_t count, const RawCabinetOptions& options) {
    const bool fromPrevious = options.firstMemberContinuedFromPrevious && i == 0;
    const bool toNext = options.lastMemberContinuesInNext && i + 1 == count;
    if (fromPrevious && toNext)
        return kContinuedBothWays;
    if (fromPrevious)
        return kContinuedFromPrevious;
    return toNext ? kContinuedToNext : 0;
}

// Replaces four bytes with four, so offsets already recorded stay right.
void Patch32(std::string& out, size_t at, unsigned long value) {
    std::string bytes;
    Put32(bytes, value);
    out.replace(at, 4, bytes);
}

} // namespace

bool BuildRawCabinet(const std::string& path, const std::vector<CabinetMember>& members,
                     const RawCabinetOptions& options) {
    std::string cabinet = RawHeader(options, members.size());
    std::string data;
    for (const CabinetMember& member : members)
        data += member.content;
    // Rounds up: 40000 bytes make two blocks, of 32768 and 7232, and no content makes none.
    const size_t blockCount = (data.size() + kBlockSize - 1) / kBlockSize;

    const size_t folderAt = cabinet.size();
    Put32(cabinet, 0); // first data block, patched
    Put16(cabinet, static_cast<unsigned>(blockCount));
    Put16(cabinet, 0); // stored without compression
    // Offset 16 is the header's field for the first member entry. Without neighbour names the
    // header takes 36 bytes and the folder record 8, so it becomes 44.
    Patch32(cabinet, 16, static_cast<unsigned long>(cabinet.size()));

    unsigned long offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const CabinetMember& member = members[i];
        const unsigned folderIndex = FolderIndexOf(i, members.size(), options);
        // A member going on in the next cabinet announces more than is stored here: 500 bytes of
        // content are declared as 1500. The offset below advances by stored bytes only.
        const unsigned long size = static_cast<unsigned long>(member.content.size()) +
                                   (folderIndex == kContinuedToNext ? kMissingTail : 0);
        Put32(cabinet, size);
        Put32(cabinet, offset);
        Put16(cabinet, folderIndex);
        Put16(cabinet, member.date);
        Put16(cabinet, member.time);
        Put16(cabinet, member.attributes);
        PutText(cabinet, member.name);
        offset += static_cast<unsigned long>(member.content.size());
    }

    // Data starts right after the last entry, a place known only now because the names vary in
    // length.
    Patch32(cabinet, folderAt, static_cast<unsigned long>(cabinet.size()));
    for (size_t at = 0; at < data.size(); at += kBlockSize) {
        const std::string block = data.substr(at, kBlockSize);
        // A block split across cabinets announces no uncompressed size here; the
        // rest of it opens the next cabinet.
        const bool split = options.lastMemberContinuesInNext && at + kBlockSize >= data.size();
        Put32(cabinet, 0); // no checksum
        Put16(cabinet, static_cast<unsigned>(block.size()));
        Put16(cabinet, split ? 0 : static_cast<unsigned>(block.size()));
        cabinet += block;
    }
    Patch32(cabinet, 8, static_cast<unsigned long>(cabinet.size()));
    return WriteFile(path, cabinet);
}

} // namespace testing_support
