#include "engine/UpdateJob.h"

#include <shellapi.h>

bool UpdateJob::RunPostInstallScript() {
    const std::wstring script = folders.GetInstallFolder() + L"register.bat";
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", script.c_str(), nullptr, L"", SW_HIDE);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void UpdateJob::Cleanup() {
    std::set<std::string> names;
    ListUpdateFolder(names);
    const std::string updateFolder = UpdateFolderOf(folders);
    // The name alone decides: a ".cab" in the install folder's own path must not
    // take the extracted files that the conflict list names.
    for (const std::string& name : names) {
        if (name.find(".cab") != std::string::npos)
            DeleteFileA((updateFolder + name).c_str());
    }
    if (!manifestPath.empty())
        DeleteFileA(manifestPath.c_str());
}
