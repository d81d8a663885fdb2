#include "engine/UpdateJob.h"

#include "engine/ConfigFolders.h"
#include "engine/Manifest.h"
#include "ini/ox_inifile.h"
#include "install/FileConflictList.h"
#include "platform/AnsiText.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"
#include "platform/ModuleFolder.h"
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
    manifestPath = GetConfigFilePathAnsi(L"updatef.conf", false);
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

bool UpdateJob::IsConflictSource(const std::string& path) const {
    const std::wstring key = PathKey(path);
    return m_earlierSourceKeys.count(key) != 0 ||
           std::any_of(fileConflicts.begin(), fileConflicts.end(),
                       [&](const FileConflict& conflict) { return PathKey(conflict.src) == key; });
}

void UpdateJob::SetEarlierConflicts(std::vector<ListedFileConflict> conflicts) {
    earlierConflicts = std::move(conflicts);
    m_earlierSourceKeys.clear();
    for (const ListedFileConflict& conflict : earlierConflicts)
        m_earlierSourceKeys.insert(PathKey(conflict.src));
}

void UpdateJob::MoveConflictSource(const std::string& path, const std::string& newPath) {
    const std::wstring key = PathKey(path);
    for (FileConflict& conflict : fileConflicts) {
        if (PathKey(conflict.src) == key)
            conflict.src = newPath;
    }
    if (m_earlierSourceKeys.erase(key) == 0)
        return;
    m_earlierSourceKeys.insert(PathKey(newPath));
    for (ListedFileConflict& conflict : earlierConflicts) {
        if (PathKey(conflict.src) == key) {
            conflict.src = newPath;
            conflict.moved = true;
        }
    }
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
