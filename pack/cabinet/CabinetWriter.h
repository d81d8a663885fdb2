#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes cabinet files through the system cabinet library's compressor (FCI),
// loaded from the system folder at run time like the decompressor. Paths are
// ANSI texts.

enum class CabinetCompression { None, Mszip };

// One member as it is to be stored: the file whose bytes it carries, its name
// byte for byte (folders separated by backslashes), its MS-DOS date and time
// and its attribute byte.
struct CabinetEntry {
    std::string sourcePath;
    std::string storedName;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint16_t attributes = 0x20;
};

// What the compressor's scratch files may hold in memory by default: enough
// for most packages, a small part of a 32-bit process's address space.
constexpr size_t kCabinetScratchMemory = size_t{64} << 20;

// A lone MSZIP member larger than this is compressed in pieces of this size on
// as many threads as the machine has cores (four at most), one compressor
// each. The pieces depend on the member alone, never on the machine, so the
// same member gives the same cabinet everywhere. A multiple of the
// compressor's 32 KB block.
constexpr size_t kCabinetPieceSize = size_t{8} << 20;

// Writes the cabinet at `path` with all entries in one cabinet folder. The
// compressor's scratch files are held in memory up to `scratchMemory` bytes
// together (shared among the threads of a member in pieces); past that they
// lie beside `path`, and are gone afterwards. `pieceSize` 0 compresses every
// member in one go. False when the library is missing, a source cannot be read
// or the library refuses; no cabinet is left at `path` then.
bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                  CabinetCompression compression = CabinetCompression::Mszip,
                  size_t scratchMemory = kCabinetScratchMemory,
                  size_t pieceSize = kCabinetPieceSize);

// The MS-DOS date and time of the file's last change in local time, as the
// extractor reads them back; false when the file's time cannot be read.
bool FileDosTime(const std::string& path, std::uint16_t* date, std::uint16_t* time);
