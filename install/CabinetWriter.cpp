#include "install/CabinetWriter.h"

#include "install/CompressorFiles.h"
#include "install/RecycledBlocks.h"

#include "platform/SystemLibrary.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <fci.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The compressor's entry points, loaded once per process: under Wine loading
// the library costs more than compressing a small member.
struct FciLibrary {
    FciLibrary() : library(LoadSystemLibrary(L"cabinet.dll")) {
        create = GetLibraryFunction<decltype(&FCICreate)>(library.Get(), "FCICreate");
        addFile = GetLibraryFunction<decltype(&FCIAddFile)>(library.Get(), "FCIAddFile");
        flush = GetLibraryFunction<decltype(&FCIFlushCabinet)>(library.Get(), "FCIFlushCabinet");
        destroy = GetLibraryFunction<decltype(&FCIDestroy)>(library.Get(), "FCIDestroy");
    }
    bool IsLoaded() const { return create && addFile && flush && destroy; }

    CLibraryHandle library;
    decltype(&FCICreate) create = nullptr;
    decltype(&FCIAddFile) addFile = nullptr;
    decltype(&FCIFlushCabinet) flush = nullptr;
    decltype(&FCIDestroy) destroy = nullptr;
};

const FciLibrary& Fci() {
    // Initialising a local static is thread-safe and happens on the first call; a library that
    // failed to load then is not tried again.
    static const FciLibrary library;
    return library;
}

// State shared with the compressor's callbacks through their user value.
struct WriteState {
    explicit WriteState(size_t scratchMemory) : files(scratchMemory) {}
    std::string scratchPrefix;
    std::map<std::string, const CabinetEntry*> sources; // source path -> entry
    unsigned scratchCount = 0;
    CompressorFiles files;
};

CompressorFiles& FilesOf(void* user) {
    return static_cast<WriteState*>(user)->files;
}

void* DIAMONDAPI Allocate(ULONG size) {
    return AllocateBlock(size);
}
void DIAMONDAPI Release(void* memory) {
    ReleaseBlock(memory);
}

INT_PTR DIAMONDAPI FciOpen(char* path, int flags, int mode, int* error, void* user) {
    const INT_PTR handle = FilesOf(user).Open(path, flags, mode);
    if (handle == -1)
        *error = ENOENT;
    return handle;
}

UINT DIAMONDAPI FciRead(INT_PTR handle, void* buffer, UINT size, int* error, void* user) {
    const UINT got = FilesOf(user).Read(handle, buffer, size);
    if (got == static_cast<UINT>(-1))
        *error = EIO;
    return got;
}

UINT DIAMONDAPI FciWrite(INT_PTR handle, void* buffer, UINT size, int* error, void* user) {
    const UINT put = FilesOf(user).Write(handle, buffer, size);
    if (put == static_cast<UINT>(-1))
        *error = EIO;
    return put;
}

int DIAMONDAPI FciClose(INT_PTR handle, int* error, void* user) {
    if (FilesOf(user).Close(handle))
        return 0;
    *error = EBADF;
    return -1;
}

long DIAMONDAPI FciSeek(INT_PTR handle, long distance, int origin, int* error, void* user) {
    const long result = FilesOf(user).Seek(handle, distance, origin);
    if (result == -1)
        *error = EINVAL;
    return result;
}

int DIAMONDAPI FciDelete(char* path, int* error, void* user) {
    if (FilesOf(user).Delete(path))
        return 0;
    *error = ENOENT;
    return -1;
}

BOOL DIAMONDAPI ScratchFileName(char* name, int capacity, void* user) {
    auto* state = static_cast<WriteState*>(user);
    // The running number keeps the names apart: prefix `a.cab.fci` gives `a.cab.fci0.tmp`, then
    // `a.cab.fci1.tmp`. A path of exactly `capacity` characters is refused, as its terminator
    // would not fit.
    const std::string path = state->scratchPrefix + std::to_string(state->scratchCount++) + ".tmp";
    if (path.size() >= static_cast<size_t>(capacity))
        return FALSE;
    std::memcpy(name, path.c_str(), path.size() + 1);
    // Registered before FCI opens it, so that the open goes to memory and not to disk.
    state->files.AddScratchName(path);
    return TRUE;
}

int DIAMONDAPI FilePlaced(PCCAB, char*, long, BOOL, void*) {
    return 0;
}
// Refuses a second cabinet: FALSE makes FCI give up, so output that would need splitting fails
// instead of spreading over several files.
BOOL DIAMONDAPI NextCabinet(PCCAB, ULONG, void*) {
    return FALSE;
}
// For statusCabinet the result is the size the cabinet is to have, so FCI's own figure goes back
// unchanged; for the other types 0 means go on, where -1 would abort.
long DIAMONDAPI Status(UINT type, ULONG, ULONG size, void*) {
    return type == statusCabinet ? static_cast<long>(size) : 0;
}

// The stored date, time and attributes are the entry's, not the source file's.
INT_PTR DIAMONDAPI OpenInfo(char* source, USHORT* date, USHORT* time, USHORT* attributes,
                            int* error, void* user) {
    auto* state = static_cast<WriteState*>(user);
    const auto found = state->sources.find(source);
    if (found == state->sources.end()) {
        *error = ENOENT;
        return -1;
    }
    *date = found->second->date;
    *time = found->second->time;
    *attributes = found->second->attributes;
    return FciOpen(source, _O_RDONLY, 0, error, user);
}

struct FciContext {
    decltype(&FCIDestroy) destroy;
    HFCI handle;
    // Destroying the context can call back to close and delete scratch files, so the WriteState
    // has to be alive still; Compress gets it by reference from its caller, which sees to that.
    ~FciContext() {
        if (handle != nullptr)
            destroy(handle);
    }
};

bool SplitPath(const std::string& path, CCAB* cab) {
    // `C:\out\a.cab` becomes `C:\out\` and `a.cab`: FCI puts the two together as they are, so the
    // folder keeps its backslash. A bare name leaves the folder empty.
    const size_t slash = path.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder.size() >= sizeof(cab->szCabPath) || name.size() >= sizeof(cab->szCab))
        return false;
    std::memcpy(cab->szCabPath, folder.c_str(), folder.size() + 1);
    std::memcpy(cab->szCab, name.c_str(), name.size() + 1);
    return true;
}

bool Compress(const FciLibrary& fci, CCAB& cab, WriteState& state,
              const std::vector<CabinetEntry>& entries, CabinetCompression compression) {
    ERF error = {};
    FciContext context{fci.destroy,
                       fci.create(&error, FilePlaced, Allocate, Release, FciOpen, FciRead, FciWrite,
                                  FciClose, FciSeek, FciDelete, ScratchFileName, &cab, &state)};
    if (context.handle == nullptr)
        return false;
    const TCOMP type = compression == CabinetCompression::Mszip ? tcompTYPE_MSZIP : tcompTYPE_NONE;
    for (const CabinetEntry& entry : entries) {
        std::string source = entry.sourcePath;
        std::string storedName = entry.storedName;
        if (!fci.addFile(context.handle, &source[0], &storedName[0], FALSE, NextCabinet, Status,
                         OpenInfo, type))
            return false;
    }
    return fci.flush(context.handle, FALSE, NextCabinet, Status) != FALSE;
}

} // namespace

bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                  CabinetCompression compression, size_t scratchMemory) {
    const FciLibrary& fci = Fci();
    if (!fci.IsLoaded())
        return false;
    CCAB cab = {};
    cab.cb = 0x7FFFFFFF;
    cab.cbFolderThresh = 0x7FFFFFFF;
    if (!SplitPath(path, &cab))
        return false;
    BlockRecycling recycling;
    WriteState state(scratchMemory);
    state.scratchPrefix = path + ".fci";
    for (const CabinetEntry& entry : entries)
        state.sources[entry.sourcePath] = &entry;
    if (Compress(fci, cab, state, entries, compression))
        return true;
    std::remove(path.c_str());
    return false;
}

bool FileDosTime(const std::string& path, std::uint16_t* date, std::uint16_t* time) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    FILETIME local = {};
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &dosDate, &dosTime))
        return false;
    *date = dosDate;
    *time = dosTime;
    return true;
}
