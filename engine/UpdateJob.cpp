#include "engine/UpdateJob.h"

#include "engine/ConfigFolders.h"
#include "engine/ContractNames.h"
#include "engine/Manifest.h"
#include "ini/ox_inifile.h"
#include "install/FileConflictList.h"
#include "platform/AnsiText.h"
#include "platform/ModuleFolder.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"
#include "platform/UniqueHandle.h"

#include <objbase.h>

#include <algorithm>

static std::wstring ExecutableFolder() {
    std::wstring folder;
    GetModuleFolder(&folder);
    return folder;
}

UpdateJob::UpdateJob(const HWND& progressWindow) : UpdateJob(progressWindow, ExecutableFolder()) {}

UpdateJob::UpdateJob(const HWND& window, const std::wstring& installFolder)
    : progressWindow(window) {
    CoInitialize(nullptr);
    folders = ProductFoldersOf(installFolder);
    conflictList = OpenFileConflicts();
    if (conflictList)
        SetEarlierConflicts(ReadFileConflicts(*conflictList));
    manifestPath = GetConfigFilePathAnsi(kManifestName, false);
    if (!manifestPath.empty())
        ReadManifest(manifestPath, *this);
}

ProductFolders ProductFoldersOf(const std::wstring& installFolder) {
    ProductFolders folders;
    folders.installFolder = installFolder;
    folders.dictionaryFolder = installFolder + L"Plugin\\VAZara08\\DICTS\\";
    if (SystemPathToAnsi(installFolder, &folders.installFolderAnsi) &&
        EndsWithBackslash(folders.installFolderAnsi))
        folders.dictionaryFolderAnsi = folders.installFolderAnsi + "Plugin\\VAZara08\\DICTS\\";
    else
        folders.installFolderAnsi.clear();
    return folders;
}

UpdateJob::~UpdateJob() {
    CoUninitialize();
}

std::string UpdateJob::ListedSourceWithKey(const std::wstring& key) const {
    for (const FileConflict& conflict : fileConflicts) {
        if (PathKey(conflict.src) == key)
            return conflict.src;
    }
    const auto earlier = m_earlierSources.find(key);
    return earlier == m_earlierSources.end() ? std::string() : earlier->second;
}

// A member named by a listed file's short alias ("LONGNA~1.DAT") would write
// into that file: the long name is what the list is compared with then.
// Each call looks up every folder of the path, so the buffer is sized for the
// usual path at once.
static std::string LongNameOf(const std::string& path) {
    std::string longName(MAX_PATH, '\0');
    DWORD written = GetLongPathNameA(path.c_str(), &longName[0], MAX_PATH);
    if (written >= MAX_PATH) {
        longName.assign(written, '\0');
        written = GetLongPathNameA(path.c_str(), &longName[0], written);
        if (written >= longName.size())
            return {};
    }
    if (written == 0)
        return {};
    longName.resize(written);
    return longName;
}

std::string UpdateJob::ConflictSourceAt(const std::string& path) const {
    // With nothing listed no path can match, and the long name would cost a look-up
    // of every folder on the way.
    if (fileConflicts.empty() && m_earlierSources.empty())
        return {};
    std::string listed = ListedSourceWithKey(PathKey(path));
    if (!listed.empty())
        return listed;
    const std::string longName = LongNameOf(path);
    if (longName.empty() || SamePath(longName, path))
        return {};
    return ListedSourceWithKey(PathKey(longName));
}

bool UpdateJob::IsConflictSource(const std::string& path) const {
    return !ConflictSourceAt(path).empty();
}

bool UpdateJob::CanSaveConflictList() const {
    return !conflictList || conflictList->is_open();
}

bool UpdateJob::ReadConflictListEntries() const {
    return !conflictList || conflictList->was_read();
}

bool UpdateJob::IsListedDestination(const std::string& destination) const {
    const std::wstring key = PathKey(destination);
    return std::any_of(earlierConflicts.begin(), earlierConflicts.end(),
                       [&](const ListedFileConflict& entry) { return PathKey(entry.dst) == key; });
}

void UpdateJob::NoteInstalled(const std::string& destination) {
    m_installedKeys.insert(PathKey(destination));
}

std::set<std::wstring> UpdateJob::SupersedingDestinations() const {
    std::set<std::wstring> keys = m_installedKeys;
    for (const FileConflict& conflict : fileConflicts)
        keys.insert(PathKey(conflict.dst));
    return keys;
}

void UpdateJob::SetEarlierConflicts(std::vector<ListedFileConflict> conflicts) {
    earlierConflicts = std::move(conflicts);
    m_earlierSources.clear();
    for (const ListedFileConflict& conflict : earlierConflicts)
        m_earlierSources.emplace(PathKey(conflict.src), conflict.src);
}

void UpdateJob::Log(const std::string& event) const {
    if (logEvent)
        logEvent(event);
}

int UpdateJob::PackageCount() const {
    return static_cast<int>(packages.size());
}

std::string UpdateFolderOf(const ProductFolders& folders) {
    if (folders.installFolderAnsi.empty())
        return {};
    return folders.installFolderAnsi + "update\\";
}

bool UpdateJob::ListUpdateFolder(std::set<std::string>& names) const {
    if (UpdateFolderOf(folders).empty())
        return false;
    const std::string pattern = UpdateFolderOf(folders) + "*";
    WIN32_FIND_DATAA entry;
    // Only the long names are read: the basic listing spares the system
    // composing a short name for every entry of a folder of many cabinets.
    CFindHandle find(FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, 0));
    if (find) {
        do {
            if (entry.cFileName[0] != '.')
                names.insert(entry.cFileName);
        } while (FindNextFileA(find.Get(), &entry));
    }
    return !names.empty();
}
