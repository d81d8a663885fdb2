#include "engine/UpdateJob.h"

#include "engine/UpdateAdmission.h"
#include "engine/UpdateSerial.h"

#include <shellapi.h>

bool UpdateJob::RunPostInstallScript() {
    const std::wstring script = folders.GetInstallFolder() + L"register.bat";
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", script.c_str(), nullptr, L"", SW_HIDE);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    Log(code > 32 ? "post-install script started"
                  : "post-install script not started: shell result " + std::to_string(code));
    return code > 32;
}

void UpdateJob::Cleanup() {
    std::set<std::string> names;
    ListUpdateFolder(names);
    const std::string updateFolder = UpdateFolderOf(folders);
    // The name alone decides: a ".cab" in the install folder's own path must not
    // take the extracted files that the conflict list names; and what the list
    // names stays for the product to place, whatever its own name holds.
    int deleted = 0;
    for (const std::string& name : names) {
        const std::string path = updateFolder + name;
        if (name.find(".cab") == std::string::npos || IsConflictSource(path))
            continue;
        if (DeleteFileA(path.c_str()))
            ++deleted;
    }
    const bool manifestDeleted = !manifestPath.empty() && DeleteFileA(manifestPath.c_str());
    if (manifestDeleted) {
        DeleteFileA(ManifestSignaturePath(manifestPath).c_str());
        if (admittedSerial > 0 && !RecordUpdateSerial(admittedSerial))
            Log("update serial " + std::to_string(admittedSerial) + " not recorded");
    }
    Log("cleanup: " + std::to_string(deleted) + " cabinets deleted, manifest " +
        (manifestDeleted ? "deleted" : "not deleted"));
}
