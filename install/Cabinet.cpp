#include "install/Cabinet.h"

#include "install/CabinetLibrary.h"
#include "install/FdiFileCallbacks.h"
#include "install/PackageFile.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/FreeSpace.h"
#include "platform/ModuleFolder.h"
#include "platform/NarrowPath.h"
#include "platform/OwnFiles.h"
#include "platform/PathNames.h"
#include "platform/StepClock.h"
#include "platform/UniqueHandle.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

struct ExtractionState;

// The library's open and close callbacks carry no user value, so the state of
// the extraction under way on this thread is reached through this slot.
thread_local ExtractionState* t_extraction = nullptr;

class CCurrentExtraction {
public:
    explicit CCurrentExtraction(ExtractionState& state) : m_previous(t_extraction) {
        t_extraction = &state;
    }
    ~CCurrentExtraction() { t_extraction = m_previous; }
    CCurrentExtraction(const CCurrentExtraction&) = delete;
    CCurrentExtraction& operator=(const CCurrentExtraction&) = delete;

private:
    ExtractionState* m_previous;
};

FNALLOC(Allocate) {
    return std::malloc(cb);
}
FNFREE(Release) {
    std::free(pv);
}

// What the notifications of one extraction share, handed over as the copy's
// user value.
struct ExtractionState {
    ExtractionState(HANDLE cabinetFile, std::string cabinetAt, std::string folder,
                    CCabinet::Record& record, const CCabinet::OverwriteGuard& guard)
        : cabinet(cabinetFile), cabinetPath(std::move(cabinetAt)), destination(std::move(folder)),
          record(record), overwriteGuard(guard) {}
    // A view that the library left open when it stopped is closed with the
    // extraction.
    ~ExtractionState() {
        for (const CabinetView& view : views)
            CloseHandle(reinterpret_cast<HANDLE>(view.handle));
    }
    ExtractionState(const ExtractionState&) = delete;
    ExtractionState& operator=(const ExtractionState&) = delete;

    // The cabinet's open file, which every read of the library goes through,
    // and the path that the library asks for it by.
    HANDLE cabinet;
    std::string cabinetPath;
    ULONGLONG cabinetSize = 0;
    // Each open of the cabinet by the library is a handle of its own onto the
    // same file, with its own position: the library may hold more than one.
    struct CabinetView {
        INT_PTR handle;
        ULONGLONG position;
    };
    std::vector<CabinetView> views;
    // The position that the open file itself stands at, when known: the views
    // share it.
    std::optional<ULONGLONG> filePosition;
    std::string destination;
    // The folder that the destination names, which every member must lie in.
    CFolderBound bound{FolderWithBackslash(destination)};
    // The folder that the last member without a folder of its own went to,
    // which exists then: the next one needs no folder made.
    std::optional<std::string> existingFolder;
    CCabinet::Record& record;
    const CCabinet::OverwriteGuard& overwriteGuard;
    bool continuesASet = false;
    std::string refusedMember;
    std::string unwritableMember; // why a member could not be written
    // A member's file could not be created there, or a write to one failed.
    bool destinationFailed = false;
    // The members opened and not yet complete: the handle while the library
    // holds it open (else -1), the path, the size by the cabinet's file table.
    // The library may go on to the next member after a failed write.
    struct OpenMember {
        INT_PTR handle;
        std::string path;
        ULONGLONG size;
    };
    std::vector<OpenMember> incomplete;

    CabinetView* View(INT_PTR handle) {
        for (CabinetView& view : views) {
            if (view.handle == handle)
                return &view;
        }
        return nullptr;
    }

    OpenMember* Incomplete(INT_PTR handle) {
        for (OpenMember& member : incomplete) {
            if (member.handle == handle)
                return &member;
        }
        return nullptr;
    }
};

// A handle of its own onto the open cabinet: the library reads nothing by a
// path, and opens nothing but the cabinet it was given.
INT_PTR OpenCabinetView(ExtractionState& state, const char* path, int flags) {
    if (state.cabinetPath != path || (flags & (_O_WRONLY | _O_RDWR)) != 0)
        return -1;
    HANDLE view = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), state.cabinet, GetCurrentProcess(), &view, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return -1;
    try {
        state.views.push_back({reinterpret_cast<INT_PTR>(view), 0});
    } catch (...) {
        CloseHandle(view);
        return -1;
    }
    return reinterpret_cast<INT_PTR>(view);
}

FNOPEN(OpenFile) {
    if (t_extraction == nullptr)
        return -1;
    try {
        t_extraction->record.libraryOpens.push_back(pszFile);
    } catch (...) {
        return -1;
    }
    return OpenCabinetView(*t_extraction, pszFile, oflag);
}

// Reads `count` bytes at `offset` through the file's one position, which all
// handles onto it share; -1 on failure. A read by offset instead costs Wine
// more than a move and a read, and a read that follows the last one needs no
// move at all.
UINT ReadAtOffset(HANDLE file, ULONGLONG offset, void* buffer, UINT count) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD done = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file, buffer, count, &done, nullptr))
        return static_cast<UINT>(-1);
    return done;
}

FNREAD(ReadCabinet) {
    ExtractionState* state = t_extraction;
    ExtractionState::CabinetView* view = state != nullptr ? state->View(hf) : nullptr;
    if (view == nullptr)
        return ReadFdiFile(hf, pv, cb);
    const HANDLE file = reinterpret_cast<HANDLE>(hf);
    const bool follows = state->filePosition == view->position;
    // Where the file's position stands after a failed read is not known.
    state->filePosition.reset();
    DWORD done = 0;
    if (follows) {
        if (!ReadFile(file, pv, cb, &done, nullptr))
            return static_cast<UINT>(-1);
    } else {
        done = ReadAtOffset(file, view->position, pv, cb);
        if (done == static_cast<UINT>(-1))
            return done;
    }
    view->position += done;
    state->filePosition = view->position;
    return done;
}

FNSEEK(SeekCabinet) {
    ExtractionState::CabinetView* view = t_extraction != nullptr ? t_extraction->View(hf) : nullptr;
    if (view == nullptr)
        return SeekFdiFile(hf, dist, seektype);
    long long base = 0;
    if (seektype == SEEK_CUR)
        base = static_cast<long long>(view->position);
    else if (seektype == SEEK_END)
        base = static_cast<long long>(t_extraction->cabinetSize);
    const long long position = base + dist;
    if (position < 0 || position > 0x7fffffff)
        return -1;
    view->position = static_cast<ULONGLONG>(position);
    return static_cast<long>(position);
}

// A member's handle that the library closes itself (after a failed write) is
// no longer the extraction's to close.
FNCLOSE(CloseFile) {
    if (t_extraction != nullptr) {
        std::vector<ExtractionState::CabinetView>& views = t_extraction->views;
        if (ExtractionState::CabinetView* view = t_extraction->View(hf))
            views.erase(views.begin() + (view - views.data()));
        else if (ExtractionState::OpenMember* member = t_extraction->Incomplete(hf))
            member->handle = -1;
    }
    return CloseFdiFile(hf);
}

// The library carries on past a failed write and the member ends short: the
// failure is the destination's, which the closing size check cannot tell
// from a cabinet that holds less than its table says.
FNWRITE(WriteMember) {
    const UINT written = WriteFdiFile(hf, pv, cb);
    if (written == static_cast<UINT>(-1) && t_extraction != nullptr)
        t_extraction->destinationFailed = true;
    return written;
}

constexpr USHORT kRestoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The member name is outside input that decides where a file is written: it
// must be a relative path by the rule the manifest's paths follow (no device,
// no component the system would shorten) and resolve to an entry strictly
// below the folder the destination names.
bool IsSafeMemberPath(const std::string& destination, const CFolderBound& bound,
                      const std::string& name) {
    // Bytes that are no text of the code page (a lead byte without its second
    // byte) name whatever the system makes of them: no such name is written.
    const std::wstring wide = AnsiToWide(name);
    std::string exact;
    if (!WideToAnsiExact(wide, &exact) || exact != name || !IsRelativePath(wide))
        return false;
    return bound.Contains(destination + name);
}

std::string FirstElement(const std::string& name) {
    return PathComponents(name).front();
}

// The library reports a refused open as the caller's stop: the reason is kept
// here, in the code page's text turned into UTF-8 like every text of a reason.
INT_PTR RefuseMember(ExtractionState& state, const std::string& name, const std::string& why) {
    state.unwritableMember = "member \"" + AnsiToUtf8(name) + "\" could not be written: " + why;
    return -1;
}

// Whether an entry of exactly this name (the bytes of its long name) lies in
// the folder. Names that begin with a dot count as absent, as they do in a
// listing of the update folder.
bool EntryExists(const std::string& folder, const std::string& name) {
    if (name.empty() || name[0] == '.')
        return false;
    WIN32_FIND_DATAA entry;
    const CFindHandle find(FindFirstFileExA((folder + name).c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0));
    return find && name == entry.cFileName;
}

// The first element of every member is recorded once, before anything of the
// extraction (a folder it creates, a member it writes) changes what lies
// there.
// `pathExists` tells whether the member's own path exists, which for a member
// without a folder spares the query of its entry when it does not.
void RecordEntry(ExtractionState& state, const std::string& name, bool pathExists) {
    const std::string first = FirstElement(name);
    CCabinet::Record& record = state.record;
    if (record.writtenEntries.count(first) != 0 || record.earlierEntries.count(first) != 0)
        return;
    if ((pathExists || first != name) && EntryExists(state.destination, first))
        record.earlierEntries.insert(first);
}

INT_PTR OpenedMember(ExtractionState& state, const std::string& name, const std::string& writeTo,
                     INT_PTR file, ULONGLONG size) {
    state.record.writtenEntries.insert(FirstElement(name));
    state.record.writtenFiles.push_back(writeTo);
    state.incomplete.push_back({file, writeTo, size});
    return file;
}

constexpr int kMemberFlags = _O_WRONLY | _O_BINARY | _O_SEQUENTIAL | _O_CREAT;
constexpr int kMemberPermission = _S_IREAD | _S_IWRITE;

// A member without a folder whose name nothing in the destination holds: the
// create itself tells that nothing lies there, in the one call that the
// member needs anyway. Then there is no earlier entry to record and nothing
// for the guard to decide. -1 when something lies there or the create fails
// otherwise: the member then takes the way that asks first.
INT_PTR CreateNewMember(ExtractionState& state, const std::string& name, const std::string& path,
                        ULONGLONG size) {
    if (FirstElement(name) != name)
        return -1;
    const std::string folder = FolderWithBackslash(path);
    if (state.existingFolder != folder) {
        if (!folder.empty() && !CreatePathFolders(folder.c_str()))
            return -1;
        state.existingFolder = folder;
    }
    const INT_PTR file = OpenFdiFile(path.c_str(), kMemberFlags | _O_EXCL, kMemberPermission);
    if (file == -1)
        return -1;
    state.record.memberOpens.push_back(path);
    return OpenedMember(state, name, path, file, size);
}

INT_PTR OpenMemberFile(ExtractionState& state, const FDINOTIFICATION& member) {
    const std::string name = member.psz1;
    if (!IsSafeMemberPath(state.destination, state.bound, name)) {
        state.refusedMember = name;
        return -1;
    }
    const std::string path = state.destination + name;
    const ULONGLONG size = static_cast<ULONGLONG>(member.cb);
    const INT_PTR created = CreateNewMember(state, name, path, size);
    if (created != -1)
        return created;
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    RecordEntry(state, name, exists);
    const std::string folder = FolderWithBackslash(path);
    if (!folder.empty())
        CreatePathFolders(folder.c_str());
    std::string writeTo = path;
    if (state.overwriteGuard && exists) {
        writeTo = state.overwriteGuard(path);
        if (writeTo.empty())
            return RefuseMember(state, name, "the file there must be kept");
        if (writeTo != path)
            state.record.writtenAs[path] = writeTo;
    }
    state.record.memberOpens.push_back(writeTo);
    const INT_PTR file = OpenFdiFile(writeTo.c_str(), kMemberFlags | _O_TRUNC, kMemberPermission);
    if (file == -1) {
        state.destinationFailed = true;
        return RefuseMember(state, name, WindowsErrorText(GetLastError()));
    }
    return OpenedMember(state, name, writeTo, file, size);
}

DWORD RestoredAttributes(USHORT stored) {
    const DWORD attributes = stored & kRestoredAttributes;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Times and attributes go onto the handle still open from the copy in one call,
// which saves opening every file twice more. A zero time leaves that time as it
// is.
bool RestoreTimesAndAttributes(HANDLE file, const FDINOTIFICATION& member) {
    FILE_BASIC_INFO info = {};
    FILETIME local;
    FILETIME universal;
    if (DosDateTimeToFileTime(member.date, member.time, &local) &&
        LocalFileTimeToFileTime(&local, &universal)) {
        info.CreationTime.LowPart = universal.dwLowDateTime;
        info.CreationTime.HighPart = static_cast<LONG>(universal.dwHighDateTime);
        info.LastWriteTime = info.CreationTime;
    }
    // Read-only goes last when hidden or system come with it: Wine, for a user
    // who is not an administrator, drops the hidden and system bits that come
    // in the same call as read-only.
    const DWORD attributes = RestoredAttributes(member.attribs);
    info.FileAttributes = attributes;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
        info.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info)))
        return false;
    if (attributes == info.FileAttributes)
        return true;
    FILE_BASIC_INFO readOnly = {};
    readOnly.FileAttributes = attributes;
    return SetFileInformationByHandle(file, FileBasicInfo, &readOnly, sizeof(readOnly)) != FALSE;
}

// A member whose file does not have the size of the cabinet's file table was
// cut short (a full drive): it stays the open member, which the extraction
// deletes. Times that cannot be set are let go; the attributes are still set.
INT_PTR CloseMemberFile(ExtractionState& state, const FDINOTIFICATION& member) {
    const HANDLE file = reinterpret_cast<HANDLE>(member.hf);
    ExtractionState::OpenMember* open = state.Incomplete(member.hf);
    LARGE_INTEGER size = {};
    const bool whole = open != nullptr && GetFileSizeEx(file, &size) &&
                       static_cast<ULONGLONG>(size.QuadPart) == open->size;
    const bool restored = whole && RestoreTimesAndAttributes(file, member);
    const std::string path = open != nullptr ? open->path : state.destination + member.psz1;
    if (open != nullptr)
        open->handle = -1;
    CloseHandle(file);
    if (!whole) {
        RefuseMember(state, member.psz1,
                     "written " + std::to_string(size.QuadPart) + " of " +
                         std::to_string(open != nullptr ? open->size : 0) + " bytes");
        return FALSE;
    }
    state.incomplete.erase(state.incomplete.begin() + (open - state.incomplete.data()));
    if (!restored)
        SetFileAttributesA(path.c_str(), RestoredAttributes(member.attribs));
    return TRUE;
}

// Nothing partial stays under a member's name: a member that the library left
// open or that was cut short is deleted.
void DeleteIncompleteMembers(ExtractionState& state) {
    for (const ExtractionState::OpenMember& member : state.incomplete) {
        if (member.handle != -1)
            CloseFdiFile(member.handle);
        DeleteOwnFile(member.path);
    }
    state.incomplete.clear();
}

// A package is one cabinet: a header that names another cabinet of a set must
// never make the library open a file of that name. The library carries on past
// a refused partial member, so the refusal is also kept for the result.
FNFDINOTIFY(Notify) {
    try {
        auto& state = *static_cast<ExtractionState*>(pfdin->pv);
        switch (fdint) {
        case fdintCOPY_FILE: {
            const CStepTimer timer(RunStep::MemberOpen);
            return OpenMemberFile(state, *pfdin);
        }
        case fdintCLOSE_FILE_INFO: {
            const CStepTimer timer(RunStep::MemberClose);
            return CloseMemberFile(state, *pfdin);
        }
        case fdintPARTIAL_FILE:
        case fdintNEXT_CABINET:
            state.continuesASet = true;
            return -1;
        default:
            return 0;
        }
    } catch (...) {
        return fdint == fdintCLOSE_FILE_INFO ? FALSE : -1;
    }
}

template <typename T> T ReadLittleEndian(const std::vector<unsigned char>& bytes, size_t at) {
    T value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>((value << 8) | bytes[at + i]);
    return value;
}

bool ReadAt(HANDLE file, ULONGLONG offset, DWORD count, std::vector<unsigned char>* bytes) {
    bytes->assign(count, 0);
    const UINT done = ReadAtOffset(file, offset, bytes->data(), count);
    if (done == static_cast<UINT>(-1))
        return false;
    bytes->resize(done);
    return true;
}

// The sum of the members' sizes by the cabinet's file table, read directly:
// the library tells a member's size only as it writes that member. False when
// the table cannot be read; the library then refuses the cabinet itself.
bool ReadMemberTotal(HANDLE file, ULONGLONG* total) {
    constexpr DWORD kHeader = 36;
    constexpr size_t kFixedEntry = 16;
    constexpr DWORD kLongestEntry = kFixedEntry + 257;
    std::vector<unsigned char> header;
    if (!ReadAt(file, 0, kHeader, &header) || header.size() < kHeader)
        return false;
    const DWORD tableAt = ReadLittleEndian<DWORD>(header, 16);
    const unsigned members = ReadLittleEndian<USHORT>(header, 28);
    std::vector<unsigned char> table;
    if (tableAt > 0x7fffffff || !ReadAt(file, tableAt, members * kLongestEntry, &table))
        return false;
    *total = 0;
    size_t at = 0;
    for (unsigned i = 0; i < members; ++i) {
        if (at + kFixedEntry > table.size())
            return false;
        *total += ReadLittleEndian<DWORD>(table, at);
        at += kFixedEntry;
        while (at < table.size() && table[at] != 0)
            ++at;
        ++at;
    }
    return true;
}

// Whether the open cabinet is one, and the total of its members' sizes when
// its table tells it (else 0).
bool IsCabinetFile(const CCabinetLibrary& library, const CFdiContext& context,
                   ExtractionState& state, ULONGLONG* memberTotal) {
    const INT_PTR file = OpenCabinetView(state, state.cabinetPath.c_str(), _O_RDONLY);
    if (file == -1)
        return false;
    FDICABINETINFO info = {};
    const bool isCabinet = library.fdiIsCabinet(context.Get(), file, &info) != FALSE;
    if (isCabinet && !ReadMemberTotal(state.cabinet, memberTotal))
        *memberTotal = 0;
    state.filePosition.reset();
    CloseFile(file);
    return isCabinet;
}

// The meanings of the cabinet library's error codes.
std::string LibraryErrorText(const ERF& error) {
    static const char* const kMeanings[] = {
        "no error",
        "cabinet not found",
        "not a cabinet",
        "unknown cabinet version",
        "corrupt cabinet",
        "out of memory",
        "unknown compression type",
        "decompression failed",
        "a member could not be written",
        "reserved sizes differ",
        "wrong cabinet of a set",
        "stopped by the caller",
    };
    const int code = error.erfOper;
    const char* meaning =
        code >= 0 && code < static_cast<int>(sizeof(kMeanings) / sizeof(kMeanings[0]))
            ? kMeanings[code]
            : "unknown error";
    return "cabinet library error " + std::to_string(code) + " (" + meaning + ")";
}

std::string FailureOf(const ExtractionState& state, const ERF& error) {
    if (!state.refusedMember.empty())
        return "refused member name \"" + AnsiToUtf8(state.refusedMember) + "\"";
    if (!state.unwritableMember.empty())
        return state.unwritableMember;
    if (state.continuesASet)
        return "the cabinet continues a set";
    return LibraryErrorText(error);
}

} // namespace

std::string CCabinet::WrittenPathOf(const std::string& memberPath) const {
    const auto elsewhere = m_record.writtenAs.find(memberPath);
    return elsewhere == m_record.writtenAs.end() ? memberPath : elsewhere->second;
}

bool CCabinet::Extract(const char* cabinetPath, const char* destination) {
    if (cabinetPath == nullptr) {
        m_record = Record{};
        m_failure.clear();
        m_failedAtDestination = false;
        return false;
    }
    const CPackageFile cabinet(cabinetPath);
    return Extract(cabinet.Handle(), cabinet.Path(), destination);
}

bool CCabinet::Extract(HANDLE cabinet, const std::string& cabinetPath, const char* destination) {
    m_record = Record{};
    m_failure.clear();
    m_failedAtDestination = false;
    if (cabinet == nullptr || cabinet == INVALID_HANDLE_VALUE) {
        m_failure = PathExists(cabinetPath.c_str()) ? "not a cabinet" : "cabinet not found";
        return false;
    }
    const CCabinetLibrary& library = CCabinetLibrary::Instance();
    if (!library.IsLoaded()) {
        m_failure = "the cabinet library could not be loaded";
        return false;
    }
    ERF error = {};
    CFdiContext context(library,
                        library.fdiCreate(Allocate, Release, OpenFile, ReadCabinet, WriteMember,
                                          CloseFile, SeekCabinet, cpu80386, &error));
    if (!context) {
        m_failure = LibraryErrorText(error);
        return false;
    }
    std::string folder = FolderWithBackslash(cabinetPath);
    std::string name = NameAfterFolder(cabinetPath);
    ExtractionState state(cabinet, cabinetPath, destination != nullptr ? destination : folder,
                          m_record, m_overwriteGuard);
    const CCurrentExtraction current(state);
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(cabinet, &size)) {
        m_failure = "not a cabinet";
        return false;
    }
    state.cabinetSize = static_cast<ULONGLONG>(size.QuadPart);
    ULONGLONG memberTotal = 0;
    if (!IsCabinetFile(library, context, state, &memberTotal)) {
        m_failure = "not a cabinet";
        return false;
    }
    if (!HasRoomFor(state.destination, memberTotal)) {
        m_failure = "not enough space on the drive of " + AnsiToUtf8(state.destination);
        m_failedAtDestination = true;
        return false;
    }

    const bool copied =
        library.fdiCopy(context.Get(), &name[0], &folder[0], 0, Notify, nullptr, &state) != FALSE;
    DeleteIncompleteMembers(state);
    if (!copied || state.continuesASet || !state.refusedMember.empty() ||
        !state.unwritableMember.empty()) {
        m_failure = FailureOf(state, error);
        m_failedAtDestination = state.destinationFailed || error.erfOper == FDIERROR_TARGET_FILE;
        return false;
    }
    if (!context.Destroy()) {
        m_failure = LibraryErrorText(error);
        return false;
    }
    return true;
}

bool CreatePathFolders(const char* path) {
    if (path == nullptr)
        return false;
    std::string folders = path;
    if (!EndsWithBackslash(folders))
        folders += '\\';
    if (PathExists(folders.c_str()))
        return true;
    const std::vector<size_t> separators = SeparatorPositions(folders);
    for (size_t i = 0; i < separators.size(); ++i) {
        const size_t at = separators[i];
        // A drive's root ("C:\\") is never created.
        if (i == 0 && at > 0 && folders[at - 1] == ':')
            continue;
        const std::string prefix = folders.substr(0, at);
        if (!PathExists(prefix.c_str()) && !CreateDirectoryA(prefix.c_str(), nullptr))
            return false;
    }
    return true;
}
