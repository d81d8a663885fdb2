#include "install/Cabinet.h"

#include "install/CabinetLibrary.h"
#include "install/FdiFileCallbacks.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/ModuleFolder.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// The library's open callback carries no user value, so the log of the
// extraction under way on this thread is reached through this slot.
thread_local std::vector<std::string>* t_libraryOpens = nullptr;

class CLibraryOpenLog {
public:
    explicit CLibraryOpenLog(std::vector<std::string>& log) : m_previous(t_libraryOpens) {
        t_libraryOpens = &log;
    }
    ~CLibraryOpenLog() { t_libraryOpens = m_previous; }
    CLibraryOpenLog(const CLibraryOpenLog&) = delete;
    CLibraryOpenLog& operator=(const CLibraryOpenLog&) = delete;

private:
    std::vector<std::string>* m_previous;
};

FNALLOC(Allocate) {
    return std::malloc(cb);
}
FNFREE(Release) {
    std::free(pv);
}

FNOPEN(OpenFile) {
    try {
        if (t_libraryOpens != nullptr)
            t_libraryOpens->push_back(pszFile);
    } catch (...) {
        return -1;
    }
    return OpenFdiFile(pszFile, oflag, pmode);
}

// What the notifications of one extraction share, handed over as the copy's
// user value.
struct ExtractionState {
    std::string destination;
    std::set<std::string>& writtenEntries;
    std::vector<std::string>& memberOpens;
    const CCabinet::OverwriteGuard& overwriteGuard;
    bool continuesASet = false;
    std::string refusedMember;
    std::string unwritableMember; // why a member could not be written
};

constexpr USHORT kRestoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The member name is outside input that decides where a file is written: it
// must be a relative path by the rule the manifest's paths follow (no device,
// no component the system would shorten) and resolve to an entry strictly
// below the folder the destination names.
bool IsSafeMemberPath(const std::string& destination, const std::string& name) {
    // Bytes that are no text of the code page (a lead byte without its second
    // byte) name whatever the system makes of them: no such name is written.
    const std::wstring wide = AnsiToWide(name);
    std::string exact;
    if (!WideToAnsiExact(wide, &exact) || exact != name || !IsRelativePath(wide))
        return false;
    return LiesInside(destination + name, FolderWithBackslash(destination));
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

INT_PTR OpenMemberFile(ExtractionState& state, const std::string& name) {
    if (!IsSafeMemberPath(state.destination, name)) {
        state.refusedMember = name;
        return -1;
    }
    const std::string path = state.destination + name;
    const std::string folder = FolderWithBackslash(path);
    if (!folder.empty())
        CreatePathFolders(folder.c_str());
    if (state.overwriteGuard && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !state.overwriteGuard(path))
        return RefuseMember(state, name, "the file there must be kept");
    state.memberOpens.push_back(path);
    const INT_PTR file =
        OpenFdiFile(path.c_str(), _O_WRONLY | _O_BINARY | _O_SEQUENTIAL | _O_CREAT | _O_TRUNC,
                    _S_IREAD | _S_IWRITE);
    if (file == -1)
        return RefuseMember(state, name, WindowsErrorText(GetLastError()));
    state.writtenEntries.insert(FirstElement(name));
    return file;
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
    // Read-only goes last: Wine, for a user who is not an administrator, drops
    // the hidden and system bits that come in the same call as read-only.
    const DWORD attributes = RestoredAttributes(member.attribs);
    info.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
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

// Times that cannot be set are let go; the attributes are still set.
INT_PTR CloseMemberFile(const ExtractionState& state, const FDINOTIFICATION& member) {
    const HANDLE file = reinterpret_cast<HANDLE>(member.hf);
    const bool restored = RestoreTimesAndAttributes(file, member);
    CloseHandle(file);
    if (!restored)
        SetFileAttributesA((state.destination + member.psz1).c_str(),
                           RestoredAttributes(member.attribs));
    return TRUE;
}

// A package is one cabinet: a header that names another cabinet of a set must
// never make the library open a file of that name. The library carries on past
// a refused partial member, so the refusal is also kept for the result.
FNFDINOTIFY(Notify) {
    try {
        auto& state = *static_cast<ExtractionState*>(pfdin->pv);
        switch (fdint) {
        case fdintCOPY_FILE:
            return OpenMemberFile(state, pfdin->psz1);
        case fdintCLOSE_FILE_INFO:
            return CloseMemberFile(state, *pfdin);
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

bool IsCabinetFile(const CCabinetLibrary& library, const CFdiContext& context, const char* path) {
    const INT_PTR file = OpenFdiFile(path, _O_RDONLY | _O_BINARY | _O_SEQUENTIAL, 0);
    if (file == -1)
        return false;
    FDICABINETINFO info = {};
    const bool isCabinet = library.fdiIsCabinet(context.Get(), file, &info) != FALSE;
    CloseFdiFile(file);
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

bool CCabinet::Extract(const char* cabinetPath, const char* destination) {
    m_writtenEntries.clear();
    m_libraryOpens.clear();
    m_failure.clear();
    m_memberOpens.clear();
    if (cabinetPath == nullptr)
        return false;
    const CCabinetLibrary& library = CCabinetLibrary::Instance();
    if (!library.IsLoaded()) {
        m_failure = "the cabinet library could not be loaded";
        return false;
    }
    ERF error = {};
    CFdiContext context(library,
                        library.fdiCreate(Allocate, Release, OpenFile, ReadFdiFile, WriteFdiFile,
                                          CloseFdiFile, SeekFdiFile, cpu80386, &error));
    if (!context) {
        m_failure = LibraryErrorText(error);
        return false;
    }
    if (!IsCabinetFile(library, context, cabinetPath)) {
        m_failure = PathExists(cabinetPath) ? "not a cabinet" : "cabinet not found";
        return false;
    }

    std::string folder = FolderWithBackslash(cabinetPath);
    std::string name = NameAfterFolder(cabinetPath);
    ExtractionState state{destination != nullptr ? destination : folder,
                          m_writtenEntries,
                          m_memberOpens,
                          m_overwriteGuard,
                          false,
                          {},
                          {}};

    const CLibraryOpenLog log(m_libraryOpens);
    if (!library.fdiCopy(context.Get(), &name[0], &folder[0], 0, Notify, nullptr, &state) ||
        state.continuesASet || !state.refusedMember.empty() || !state.unwritableMember.empty()) {
        m_failure = FailureOf(state, error);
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
