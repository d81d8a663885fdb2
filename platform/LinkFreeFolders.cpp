#include "platform/LinkFreeFolders.h"

#include <windows.h>

namespace {

constexpr DWORD kOwnEntry = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// Only the attributes are read: an access that asks for no data and no deletion
// takes nothing from other programs' sharing, while the missing delete sharing
// keeps the folder where it is.
HANDLE OpenOwnEntry(const std::wstring& path, DWORD sharing) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, sharing, nullptr, OPEN_EXISTING,
                       kOwnEntry, nullptr);
}

// The entry's attributes through its handle, with the reparse point bit that
// the query of its path gives added: Wine opens the folder a symbolic link
// points to even when asked for the link itself, and tells the link only by its
// path. The handle is held by then, so on Windows no link can take the
// folder's place before the query.
bool AttributesOf(HANDLE entry, const std::wstring& path, DWORD* attributes) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(entry, &info))
        return false;
    *attributes = info.dwFileAttributes;
    const DWORD byPath = GetFileAttributesW(path.c_str());
    if (byPath != INVALID_FILE_ATTRIBUTES)
        *attributes |= byPath & FILE_ATTRIBUTE_REPARSE_POINT;
    return true;
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

thread_local CRunFolders* t_runFolders = nullptr;

std::wstring KeyOf(std::wstring path) {
    if (!path.empty())
        CharUpperBuffW(&path[0], static_cast<DWORD>(path.size()));
    return path;
}

} // namespace

CRunFolders::CRunFolders() : m_previous(t_runFolders) {
    t_runFolders = this;
}

CRunFolders::~CRunFolders() {
    t_runFolders = m_previous;
}

CRunFolders* CRunFolders::Current() {
    return t_runFolders;
}

bool CRunFolders::Holds(const std::wstring& path) const {
    return m_held.count(KeyOf(path)) != 0;
}

void CRunFolders::Keep(const std::wstring& path, CHandle folder) {
    m_held[KeyOf(path)] = std::move(folder);
}

CLinkFreeFolders::Outcome CLinkFreeFolders::Open(const std::wstring& anchor,
                                                 const std::vector<std::wstring>& folders,
                                                 size_t firstMade) {
    Release();
    CRunFolders* const run = CRunFolders::Current();
    std::wstring path = anchor;
    for (size_t i = 0; i < folders.size(); ++i) {
        path += folders[i];
        m_stoppedAt = path;
        if (run != nullptr && run->Holds(path)) {
            path += L'\\';
            continue;
        }
        // The folder is made by its path below a parent that is held already;
        // what then stands there is looked at through its own handle, so a link
        // put there in between is found too.
        if (i >= firstMade && !CreateDirectoryW(path.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            m_error = GetLastError();
            return IsReparsePointEntry(path) ? Outcome::Link : Outcome::Failed;
        }
        CHandle folder(OpenOwnEntry(path, FILE_SHARE_READ | FILE_SHARE_WRITE));
        if (!folder) {
            m_error = GetLastError();
            if (IsReparsePointEntry(path))
                return Outcome::Link;
            return IsMissing(m_error) && i < firstMade ? Outcome::Missing : Outcome::Failed;
        }
        DWORD attributes = 0;
        if (!AttributesOf(folder.Get(), path, &attributes)) {
            m_error = GetLastError();
            return Outcome::Failed;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return Outcome::Link;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_error = ERROR_DIRECTORY;
            return Outcome::Failed;
        }
        if (run != nullptr)
            run->Keep(path, std::move(folder));
        else
            m_held.push_back(std::move(folder));
        path += L'\\';
    }
    m_stoppedAt.clear();
    return Outcome::Held;
}

void CLinkFreeFolders::Release() {
    m_held.clear();
    m_stoppedAt.clear();
    m_error = 0;
}

bool IsReparsePointEntry(const std::wstring& path) {
    const CHandle entry(OpenOwnEntry(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    DWORD attributes = 0;
    if (entry)
        return AttributesOf(entry.Get(), path, &attributes) &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // An entry that cannot be opened (held without sharing) still tells its own
    // attributes: the query does not follow a link at the end of the path.
    attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
