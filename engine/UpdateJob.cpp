#include "engine/UpdateJob.h"

#include "engine/ConfigFolders.h"
#include "engine/Manifest.h"
#include "platform/AnsiText.h"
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
    folders.installFolder = installFolder;
    folders.dictionaryFolder = installFolder + L"Plugin\\VAZara08\\DICTS\\";
    std::wstring manifest;
    if (!GetConfigFilePath(L"updatef.conf", false, &manifest))
        return;
    ReadManifest(manifest, *this);
    manifestPath = WideToAnsi(manifest);
}

UpdateJob::~UpdateJob() {
    CoUninitialize();
}

bool UpdateJob::IsConflictSource(const std::string& path) const {
    return std::any_of(fileConflicts.begin(), fileConflicts.end(),
                       [&](const FileConflict& conflict) { return conflict.src == path; });
}

void UpdateJob::Log(const std::string& event) const {
    if (logEvent)
        logEvent(event);
}

int UpdateJob::PackageCount() const {
    return static_cast<int>(packages.size());
}

std::string UpdateFolderOf(const ProductFolders& folders) {
    return WideToAnsi(folders.GetInstallFolder() + L"update\\");
}

bool UpdateJob::ListUpdateFolder(std::set<std::string>& names) const {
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
