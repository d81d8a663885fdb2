#include "tests/support/CabinetBuilder.h"

#include "platform/SystemLibrary.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <fci.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>

namespace testing_support {

CabinetMember Member(const std::string& name, const std::string& content,
                     std::uint16_t attributes) {
    CabinetMember member;
    member.name = name;
    member.content = content;
    member.attributes = attributes;
    return member;
}

std::uint16_t CabinetMember::DosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t CabinetMember::DosTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

namespace {

using FciCreateFn = decltype(&FCICreate);
using FciAddFileFn = decltype(&FCIAddFile);
using FciFlushCabinetFn = decltype(&FCIFlushCabinet);
using FciDestroyFn = decltype(&FCIDestroy);

// State shared with the compressor's callbacks through their user value.
struct BuildState {
    std::string workFolder;
    std::map<std::string, const CabinetMember*> sources; // source file -> member
    unsigned tempCount = 0;
};

void* DIAMONDAPI Allocate(ULONG size) {
    return std::malloc(size);
}
void DIAMONDAPI Release(void* memory) {
    std::free(memory);
}

INT_PTR DIAMONDAPI FciOpen(char* path, int flags, int mode, int* error, void*) {
    const int handle = _open(path, flags, mode);
    if (handle == -1)
        *error = errno;
    return handle;
}

UINT DIAMONDAPI FciRead(INT_PTR handle, void* buffer, UINT size, int* error, void*) {
    const int got = _read(static_cast<int>(handle), buffer, size);
    if (got < 0)
        *error = errno;
    return static_cast<UINT>(got);
}

UINT DIAMONDAPI FciWrite(INT_PTR handle, void* buffer, UINT size, int* error, void*) {
    const int put = _write(static_cast<int>(handle), buffer, size);
    if (put < 0)
        *error = errno;
    return static_cast<UINT>(put);
}

int DIAMONDAPI FciClose(INT_PTR handle, int* error, void*) {
    const int result = _close(static_cast<int>(handle));
    if (result != 0)
        *error = errno;
    return result;
}

long DIAMONDAPI FciSeek(INT_PTR handle, long distance, int origin, int* error, void*) {
    const long result = _lseek(static_cast<int>(handle), distance, origin);
    if (result == -1)
        *error = errno;
    return result;
}

int DIAMONDAPI FciDelete(char* path, int* error, void*) {
    const int result = std::remove(path);
    if (result != 0)
        *error = errno;
    return result;
}

BOOL DIAMONDAPI TempFileName(char* name, int capacity, void* user) {
    auto* state = static_cast<BuildState*>(user);
    const std::string path =
        state->workFolder + "fci" + std::to_string(state->tempCount++) + ".tmp";
    if (path.size() >= static_cast<size_t>(capacity))
        return FALSE;
    std::memcpy(name, path.c_str(), path.size() + 1);
    return TRUE;
}

int DIAMONDAPI FilePlaced(PCCAB, char*, long, BOOL, void*) {
    return 0;
}
BOOL DIAMONDAPI NextCabinet(PCCAB, ULONG, void*) {
    return FALSE;
}
long DIAMONDAPI Status(UINT type, ULONG, ULONG size, void*) {
    return type == statusCabinet ? static_cast<long>(size) : 0;
}

INT_PTR DIAMONDAPI OpenInfo(char* source, USHORT* date, USHORT* time, USHORT* attributes,
                            int* error, void* user) {
    auto* state = static_cast<BuildState*>(user);
    const auto found = state->sources.find(source);
    if (found == state->sources.end()) {
        *error = ENOENT;
        return -1;
    }
    *date = found->second->date;
    *time = found->second->time;
    *attributes = found->second->attributes;
    return FciOpen(source, _O_RDONLY | _O_BINARY, 0, error, user);
}

struct FciContext {
    FciDestroyFn destroy;
    HFCI handle;
    ~FciContext() {
        if (handle != nullptr)
            destroy(handle);
    }
};

bool SplitPath(const std::string& path, CCAB* cab) {
    const size_t slash = path.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder.size() >= sizeof(cab->szCabPath) || name.size() >= sizeof(cab->szCab))
        return false;
    std::memcpy(cab->szCabPath, folder.c_str(), folder.size() + 1);
    std::memcpy(cab->szCab, name.c_str(), name.size() + 1);
    return true;
}

} // namespace

bool BuildCabinet(const std::string& path, const std::vector<CabinetMember>& members,
                  CabinetCompression compression) {
    CLibraryHandle library(LoadSystemLibrary(L"cabinet.dll"));
    const auto create = GetLibraryFunction<FciCreateFn>(library.Get(), "FCICreate");
    const auto addFile = GetLibraryFunction<FciAddFileFn>(library.Get(), "FCIAddFile");
    const auto flush = GetLibraryFunction<FciFlushCabinetFn>(library.Get(), "FCIFlushCabinet");
    const auto destroy = GetLibraryFunction<FciDestroyFn>(library.Get(), "FCIDestroy");
    if (!create || !addFile || !flush || !destroy)
        return false;

    TempFolder work("cabbuild");
    BuildState state;
    state.workFolder = work.Path();

    CCAB cab = {};
    cab.cb = 0x7FFFFFFF;
    cab.cbFolderThresh = 0x7FFFFFFF;
    if (!SplitPath(path, &cab))
        return false;

    ERF error = {};
    FciContext context{destroy,
                       create(&error, FilePlaced, Allocate, Release, FciOpen, FciRead, FciWrite,
                              FciClose, FciSeek, FciDelete, TempFileName, &cab, &state)};
    if (context.handle == nullptr)
        return false;

    const TCOMP type = compression == CabinetCompression::Mszip ? tcompTYPE_MSZIP : tcompTYPE_NONE;
    for (size_t i = 0; i < members.size(); ++i) {
        std::string source = state.workFolder + "member" + std::to_string(i);
        if (!WriteFile(source, members[i].content))
            return false;
        state.sources[source] = &members[i];
        std::string storedName = members[i].name;
        if (!addFile(context.handle, &source[0], &storedName[0], FALSE, NextCabinet, Status,
                     OpenInfo, type))
            return false;
    }
    return flush(context.handle, FALSE, NextCabinet, Status) != FALSE;
}

namespace {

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

unsigned FolderIndexOf(size_t i, size_t count, const RawCabinetOptions& options) {
    const bool fromPrevious = options.firstMemberContinuedFromPrevious && i == 0;
    const bool toNext = options.lastMemberContinuesInNext && i + 1 == count;
    if (fromPrevious && toNext)
        return kContinuedBothWays;
    if (fromPrevious)
        return kContinuedFromPrevious;
    return toNext ? kContinuedToNext : 0;
}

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
    const size_t blockCount = (data.size() + kBlockSize - 1) / kBlockSize;

    const size_t folderAt = cabinet.size();
    Put32(cabinet, 0); // first data block, patched
    Put16(cabinet, static_cast<unsigned>(blockCount));
    Put16(cabinet, 0); // stored without compression
    Patch32(cabinet, 16, static_cast<unsigned long>(cabinet.size()));

    unsigned long offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const CabinetMember& member = members[i];
        const unsigned folderIndex = FolderIndexOf(i, members.size(), options);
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
