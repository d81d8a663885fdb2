#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A large member is compressed in pieces, each into a cabinet of its own, and
// the pieces' data blocks are joined into one folder. An MSZIP block that
// starts a compression refers to nothing before it, so the joined folder
// decompresses as one; the head (header, folder and file entry) is the first
// piece's, with the totals of all of them.

// The compressor's cabinet of one piece: one folder holding one member.
struct CabinetPiece {
    std::vector<char> bytes;
    size_t dataStart = 0; // where the first data block begins
    std::uint32_t blocks = 0;
    std::uint32_t memberSize = 0;
};

// False unless `bytes` is a cabinet of exactly one member in one folder,
// starting at its folder's beginning, with no reserved fields and no
// neighbouring cabinets, whose data blocks fill the rest of it.
bool ReadCabinetPiece(std::vector<char> bytes, CabinetPiece* piece);

// The first piece's head, made the head of a cabinet of `cabinetSize` bytes
// whose folder holds `blocks` data blocks and whose member has `memberSize`
// bytes; false when a total does not fit its field.
bool JoinedHead(const CabinetPiece& first, std::uint64_t cabinetSize, std::uint64_t blocks,
                std::uint64_t memberSize, std::vector<char>* head);
