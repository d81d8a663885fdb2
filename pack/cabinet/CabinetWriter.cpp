/*
 * Writes cabinets by driving FCI, whose file access goes through callbacks into CompressorFiles.
 * WriteCabinet takes one of two ways: a lone large MSZIP member is split among threads, each
 * running its own FCI contexts on ranges of the source, and other input goes through a single
 * context. In the split way the threads hand finished pieces over in PieceWork, and the calling
 * thread appends their blocks in order and rewrites the head last. When compressing or joining
 * fails, the target is deleted before false is returned.
 */
#include "pack/cabinet/CabinetWriter.h"

#include "pack/cabinet/CabinetPieces.h"
#include "pack/cabinet/CompressorFiles.h"
#include "pack/cabinet/RecycledBlocks.h"

#include "platform/SystemLibrary.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <fci.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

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
    // One missing entry point counts as a missing library, so the calls elsewhere need no null
    // check of their own.
    bool IsLoaded() const { return create && addFile && flush && destroy; }

    CLibraryHandle library;
    decltype(&FCICreate) create = nullptr;
    decltype(&FCIAddFile) addFile = nullptr;
    decltype(&FCIFlushCabinet) flush = nullptr;
    decltype(&FCIDestroy) destroy = nullptr;
};

const FciLibrary& Fci() {
    static const FciLibrary library;
    return library;
}

// State shared with the compressor's callbacks through their user value.
struct WriteState {
    explicit WriteState(size_t scratchMemory) : files(scratchMemory) {}
    std::string scratchPrefix;
    // FCI hands OpenInfo only the source path, so the entry is found by it. The pointers lead to
    // entries owned by the caller, which must outlive this state.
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

// The handle is a number given out by CompressorFiles, not a C runtime descriptor, so it means
// something only to callbacks with the same `user`. -1 tells FCI of the failure.
INT_PTR DIAMONDAPI FciOpen(char* path, int flags, int mode, int* error, void* user) {
    const INT_PTR handle = FilesOf(user).Open(path, flags, mode);
    if (handle == -1)
        *error = ENOENT;
    return handle;
}

// A count of 0 is the end of the file and no error; only -1 as a UINT sets the code.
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

// With the target `a.cab` the first name is `a.cab.fci0.tmp`, the next `a.cab.fci1.tmp`.
// Registering the name is what makes a later open of it go to memory instead of disk.
BOOL DIAMONDAPI ScratchFileName(char* name, int capacity, void* user) {
    auto* state = static_cast<WriteState*>(user);
    const std::string path = state->scratchPrefix + std::to_string(state->scratchCount++) + ".tmp";
    // An equal size is refused as well, since the copy below needs one more byte for the
    // terminating zero.
    if (path.size() >= static_cast<size_t>(capacity))
        return FALSE;
    std::memcpy(name, path.c_str(), path.size() + 1);
    state->files.AddScratchName(path);
    return TRUE;
}

int DIAMONDAPI FilePlaced(PCCAB, char*, long, BOOL, void*) {
    return 0;
}
// Refusing a further cabinet makes FCI fail instead of spreading the members over a set.
BOOL DIAMONDAPI NextCabinet(PCCAB, ULONG, void*) {
    return FALSE;
}
// For statusCabinet FCI takes the result as the cabinet's size, so its own figure is handed back.
// For the other types 0 means carry on and -1 would abort.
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
    // Opening through FciOpen gives a handle that the read and close callbacks know, and applies
    // the range that CompressPiece set for the source.
    return FciOpen(source, _O_RDONLY, 0, error, user);
}

struct FciContext {
    decltype(&FCIDestroy) destroy;
    HFCI handle;
    ~FciContext() {
        if (handle != nullptr)
            destroy(handle);
    }
};

// FCI puts folder and name together without adding a separator, so the folder keeps its backslash:
// `C:\out\a.cab` becomes `C:\out\` and `a.cab`. A path without a backslash gets an empty folder.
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

bool Compress(const FciLibrary& fci, CCAB& cab, WriteState& state,
              const std::vector<CabinetEntry>& entries, CabinetCompression compression) {
    // Declared before the context, so it still exists while the destructor runs FCIDestroy, which
    // may use it. `cab` and `state` belong to the caller and outlive the context too.
    ERF error = {};
    FciContext context{fci.destroy,
                       fci.create(&error, FilePlaced, Allocate, Release, FciOpen, FciRead, FciWrite,
                                  FciClose, FciSeek, FciDelete, ScratchFileName, &cab, &state)};
    if (context.handle == nullptr)
        return false;
    const TCOMP type = compression == CabinetCompression::Mszip ? tcompTYPE_MSZIP : tcompTYPE_NONE;
    for (const CabinetEntry& entry : entries) {
        // FCI takes plain `char*` parameters, so it gets copies and the caller's entries stay
        // const.
        std::string source = entry.sourcePath;
        std::string storedName = entry.storedName;
        if (!fci.addFile(context.handle, &source[0], &storedName[0], FALSE, NextCabinet, Status,
                         OpenInfo, type))
            return false;
    }
    // The flush completes the folder and writes the cabinet; until then the added members are only
    // in FCI's buffers and scratch files.
    return fci.flush(context.handle, FALSE, NextCabinet, Status) != FALSE;
}

bool PrepareCab(const std::string& path, CCAB* cab) {
    *cab = {};
    // Both limits are set to 2147483647 bytes so that FCI does not start another cabinet or folder
    // on reaching a smaller size. The zeroed rest asks for no reserved fields, which
    // ReadCabinetPiece would refuse.
    cab->cb = 0x7FFFFFFF;
    cab->cbFolderThresh = 0x7FFFFFFF;
    return SplitPath(path, cab);
}

constexpr std::uint64_t kBlockSize = 32768;
constexpr size_t kMostPieceThreads = 4;

// One member compressed in pieces: what every piece's compressor is given.
struct PieceJob {
    // The job is read by the threads without a lock. What `fci` and `entry` point to must last
    // until WriteInPieces has joined them.
    const FciLibrary* fci;
    std::string path; // of the joined cabinet
    const CabinetEntry* entry;
    std::uint64_t memberSize;
    std::uint64_t pieceSize;
    size_t count;
    size_t threads;
    size_t scratchMemory; // for each thread
    // Pieces started but not yet written, at most: a thread that runs ahead
    // of the writing must not hold the whole member in memory.
    size_t lookAhead;
};

// Shared between the compressing threads and the thread that writes the
// cabinet, which takes the pieces in order.
struct PieceWork {
    // Guards all the fields below. `changed` serves both sides, for a piece made, a piece written
    // and a failure, so it is signalled with notify_all.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<CabinetPiece> pieces;
    // A vector<bool> packs its elements into shared words, so even different indexes must not be
    // set without the lock.
    std::vector<bool> ready;
    size_t next = 0;    // the next piece to compress
    size_t written = 0; // pieces in the cabinet
    bool failed = false;
};

bool CompressPiece(const PieceJob& job, size_t index, CabinetPiece* piece) {
    const std::string name = job.path + ".piece" + std::to_string(index);
    CCAB cab;
    if (!PrepareCab(name, &cab))
        return false;
    const std::uint64_t offset = index * job.pieceSize;
    // The last piece takes what remains: a member of 20 MB in pieces of 8 MB gives lengths of 8, 8
    // and 4 MB at offsets 0, 8 and 16 MB.
    const std::uint64_t length = std::min(job.pieceSize, job.memberSize - offset);
    WriteState state(job.scratchMemory);
    state.scratchPrefix = name + ".fci";
    state.sources[job.entry->sourcePath] = job.entry;
    state.files.LimitSource(job.entry->sourcePath, offset, length);
    // The piece's own cabinet is registered as a scratch file, so it stays in memory while the
    // budget allows and TakeWhole can fetch it.
    state.files.AddScratchName(name);
    std::vector<char> bytes;
    // The order matters: Compress has destroyed its FCI context on return, and only then is the
    // cabinet taken. The length check at the end catches a source that has shrunk since its size
    // was read.
    return Compress(*job.fci, cab, state, {*job.entry}, CabinetCompression::Mszip) &&
           state.files.TakeWhole(name, &bytes) && ReadCabinetPiece(std::move(bytes), piece) &&
           piece->memberSize == length;
}

void CompressPieces(const PieceJob& job, PieceWork& work) {
    BlockRecycling recycling;
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> hold(work.lock);
            // With four threads the look-ahead is 8: piece 8 cannot start before piece 0 is
            // written, since 8 < 0 + 8 is false and 8 < 1 + 8 is true.
            work.changed.wait(hold, [&] {
                return work.failed || work.next >= job.count ||
                       work.next < work.written + job.lookAhead;
            });
            if (work.failed || work.next >= job.count)
                return;
            index = work.next++;
        }
        // Compressing happens outside the lock; otherwise the pieces would be made one after
        // another.
        CabinetPiece piece;
        const bool made = CompressPiece(job, index, &piece);
        {
            std::lock_guard<std::mutex> hold(work.lock);
            if (made) {
                work.pieces[index] = std::move(piece);
                work.ready[index] = true;
            } else {
                work.failed = true;
            }
        }
        work.changed.notify_all();
    }
}

bool WriteAll(HANDLE file, const char* bytes, size_t size) {
    DWORD done = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(size), &done, nullptr) && done == size;
}

// Writes the pieces' data blocks in order as they come, behind the first
// piece's head, and then the head with the totals.
bool JoinPieces(const PieceJob& job, PieceWork& work, HANDLE file) {
    CabinetPiece first;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;
    for (size_t index = 0; index < job.count; ++index) {
        CabinetPiece piece;
        {
            std::unique_lock<std::mutex> hold(work.lock);
            work.changed.wait(hold, [&] { return work.failed || work.ready[index]; });
            // `ready` is tested rather than `failed`, so a wait ended by a failure returns here
            // unless this piece had been finished already.
            if (!work.ready[index])
                return false;
            piece = std::move(work.pieces[index]);
        }
        // The first piece is written with its head, which holds the place for the final one. If
        // pieces of 1000 and 900 bytes both have their data at 70, the size becomes 1000 + 830 =
        // 1830.
        const size_t from = index == 0 ? 0 : piece.dataStart;
        if (!WriteAll(file, piece.bytes.data() + from, piece.bytes.size() - from))
            return false;
        size += piece.bytes.size() - from;
        blocks += piece.blocks;
        if (index == 0) {
            first = std::move(piece);
            // Only the head is needed for the join, so the first piece's blocks are not kept in
            // memory until the end.
            first.bytes.resize(first.dataStart);
            first.bytes.shrink_to_fit();
        }
        {
            std::lock_guard<std::mutex> hold(work.lock);
            // Moves the look-ahead window on, which can release a thread waiting in
            // CompressPieces.
            work.written = index + 1;
        }
        work.changed.notify_all();
    }
    std::vector<char> head;
    // The totals are known only now. The new head has exactly the length of the first piece's, so
    // it covers the old one and leaves the blocks behind it alone.
    return JoinedHead(first, size, blocks, job.memberSize, &head) &&
           SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
           WriteAll(file, head.data(), head.size());
}

bool WriteInPieces(const PieceJob& job) {
    const CHandle file(CreateFileA(job.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    PieceWork work;
    work.pieces.resize(job.count);
    work.ready.assign(job.count, false);
    std::vector<std::thread> compressors;
    bool joined = false;
    // Starting a thread can throw after others already run. Those must still be joined below,
    // because destroying a joinable thread ends the process.
    try {
        for (size_t i = 0; i < job.threads; ++i)
            compressors.emplace_back(CompressPieces, std::cref(job), std::ref(work));
        joined = JoinPieces(job, work, file.Get());
    } catch (const std::system_error&) {
        joined = false;
    }
    {
        std::lock_guard<std::mutex> hold(work.lock);
        // After a failed join this wakes and stops threads that wait for pieces to be written.
        // After a good one they leave because no piece is left to take.
        work.failed = work.failed || !joined;
    }
    work.changed.notify_all();
    for (std::thread& compressor : compressors)
        compressor.join();
    return joined;
}

// The size of a lone MSZIP member worth compressing in pieces, or 0.
std::uint64_t PieceableSize(const std::vector<CabinetEntry>& entries,
                            CabinetCompression compression, size_t pieceSize) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (entries.size() != 1 || compression != CabinetCompression::Mszip || pieceSize == 0 ||
        pieceSize % kBlockSize != 0 ||
        !GetFileAttributesExA(entries[0].sourcePath.c_str(), GetFileExInfoStandard, &data))
        return 0;
    const std::uint64_t size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    // Rounded up, so one byte past a full block counts as another block. The 16-bit block count is
    // the tighter limit: 65535 blocks of 32768 bytes are 2147450880 bytes.
    const std::uint64_t blocks = (size + kBlockSize - 1) / kBlockSize;
    return size > pieceSize && size <= UINT32_MAX && blocks <= UINT16_MAX ? size : 0;
}

size_t PieceThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the number is unknown, which becomes one thread.
    return std::clamp<size_t>(cores, 1, kMostPieceThreads);
}

} // namespace

bool WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                  CabinetCompression compression, size_t scratchMemory, size_t pieceSize) {
    const FciLibrary& fci = Fci();
    if (!fci.IsLoaded())
        return false;
    if (const std::uint64_t size = PieceableSize(entries, compression, pieceSize)) {
        // Rounded up: 20 MB in pieces of 8 MB makes 3. On four cores that gives 3 threads, each
        // with a third of the scratch memory, and a look-ahead of 6.
        const size_t count = static_cast<size_t>((size + pieceSize - 1) / pieceSize);
        const size_t threads = std::min(count, PieceThreads());
        const PieceJob job{&fci,       path,  &entries[0], size,
                           pieceSize,  count, threads,     scratchMemory / threads,
                           2 * threads};
        if (WriteInPieces(job))
            return true;
        // WriteInPieces opens the file without sharing, so it can be deleted only after that call
        // has returned and its handle is gone.
        DeleteFileA(path.c_str());
        return false;
    }
    CCAB cab;
    if (!PrepareCab(path, &cab))
        return false;
    BlockRecycling recycling;
    // `path` itself is not registered as a scratch name, so FCI's cabinet goes straight to disk
    // here, unlike a piece's.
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
    // The file time is in UTC and a DOS time has no zone, so it is made local first.
    // FileTimeToDosDateTime refuses years that the format cannot hold, such as those before 1980;
    // the outputs are then left untouched.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &dosDate, &dosTime))
        return false;
    *date = dosDate;
    *time = dosTime;
    return true;
}
