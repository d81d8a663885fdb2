/*
 * Checks that a buffer holds a cabinet with one folder and one member, and builds the head for a
 * cabinet joined from several such buffers. ReadCabinetPiece tests the fixed header fields first,
 * then the offsets they give, then walks the data blocks to the end. JoinedHead copies the first
 * piece's head and overwrites three totals in place, so its length stays the same.
 */
#include "pack/cabinet/CabinetPieces.h"

#include <cstring>

namespace {

// Offsets of the fields that a piece is checked by and that the join changes.
constexpr size_t kHeaderSize = 36;
constexpr size_t kCabinetSize = 8;
constexpr size_t kFilesStart = 16;
constexpr size_t kFolderCount = 26;
constexpr size_t kFileCount = 28;
constexpr size_t kFlags = 30;
constexpr size_t kDataStart = kHeaderSize;      // of the one folder entry
constexpr size_t kBlockCount = kHeaderSize + 4; // of the one folder entry
constexpr size_t kFolderEntrySize = 8;
constexpr size_t kFileEntrySize = 16; // before the name
constexpr size_t kBlockHeaderSize = 8;

// Little-endian: the bytes 34 12 with width 2 give 0x1234. Nothing is bounds-checked here, so the
// caller must know that `at + width` lies inside `bytes`.
std::uint32_t Get(const std::vector<char>& bytes, size_t at, size_t width) {
    std::uint32_t value = 0;
    for (size_t i = width; i > 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
    return value;
}

void Put(std::vector<char>& bytes, size_t at, size_t width, std::uint32_t value) {
    for (size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The blocks from `start` to the end, or -1 when they do not end exactly there.
long long CountBlocks(const std::vector<char>& bytes, size_t start) {
    long long count = 0;
    size_t at = start;
    while (at < bytes.size()) {
        if (bytes.size() - at < kBlockHeaderSize)
            return -1;
        // A block that claims more bytes than remain pushes `at` past the end, which ends the loop
        // and makes the last comparison give -1.
        at += kBlockHeaderSize + Get(bytes, at + 4, 2);
        ++count;
    }
    return at == bytes.size() ? count : -1;
}

} // namespace

bool ReadCabinetPiece(std::vector<char> bytes, CabinetPiece* piece) {
    if (bytes.size() < kHeaderSize + kFolderEntrySize ||
        std::memcmp(bytes.data(), "MSCF", 4) != 0 || Get(bytes, kCabinetSize, 4) != bytes.size() ||
        Get(bytes, kFlags, 2) != 0 || Get(bytes, kFolderCount, 2) != 1 ||
        Get(bytes, kFileCount, 2) != 1)
        return false;
    const size_t files = Get(bytes, kFilesStart, 4);
    const size_t data = Get(bytes, kDataStart, 4);
    if (files < kHeaderSize + kFolderEntrySize || data <= files + kFileEntrySize ||
        data > bytes.size() ||
        std::memchr(&bytes[files + kFileEntrySize], '\0', data - files - kFileEntrySize) == nullptr)
        return false;
    const std::uint32_t folderOffset = Get(bytes, files + 4, 4);
    const std::uint32_t folderIndex = Get(bytes, files + 8, 2);
    const long long blocks = CountBlocks(bytes, data);
    // A broken chain of blocks gives -1, which equals no unsigned count and so is refused here
    // too.
    if (folderOffset != 0 || folderIndex != 0 || blocks != Get(bytes, kBlockCount, 2))
        return false;
    piece->memberSize = Get(bytes, files, 4);
    piece->blocks = static_cast<std::uint32_t>(blocks);
    piece->dataStart = data;
    piece->bytes = std::move(bytes);
    return true;
}

bool JoinedHead(const CabinetPiece& first, std::uint64_t cabinetSize, std::uint64_t blocks,
                std::uint64_t memberSize, std::vector<char>* head) {
    // The block count field has 16 bits: 65535 blocks fit, 65536 do not. After this check the
    // casts below lose nothing.
    if (cabinetSize > UINT32_MAX || blocks > UINT16_MAX || memberSize > UINT32_MAX)
        return false;
    head->assign(first.bytes.begin(), first.bytes.begin() + first.dataStart);
    Put(*head, kCabinetSize, 4, static_cast<std::uint32_t>(cabinetSize));
    Put(*head, kBlockCount, 2, static_cast<std::uint32_t>(blocks));
    Put(*head, Get(*head, kFilesStart, 4), 4, static_cast<std::uint32_t>(memberSize));
    return true;
}
