#include "engine/UpdateJob.h"

#include "engine/PackageWays.h"
#include "engine/UpdateAdmission.h"
#include "engine/UpdateSerial.h"
#include "platform/ErrorText.h"

#include <shellapi.h>

bool UpdateJob::RunPostInstallScript() {
    const std::wstring script = folders.GetInstallFolder() + L"register.bat";
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", script.c_str(), nullptr, L"", SW_HIDE);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    Log(code > 32 ? "post-install script started"
                  : "post-install script not started: shell result " + std::to_string(code));
    return code > 32;
}

// The manifest's deletion is the run's commit point: until then the next start
// repeats the update. A manifest that is gone already counts as deleted.
bool UpdateJob::DeleteManifest() const {
    if (manifestPath.empty() || DeleteFileA(manifestPath.c_str()))
        return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

int UpdateJob::DeleteCabinets() const {
    // Held from the listing to the last deletion: nothing is deleted through a
    // link that took the folder's place.
    CHeldWay heldUpdateFolder;
    if (!heldUpdateFolder.Hold(UpdateFolderWay(folders.installFolderAnsi)).empty())
        return 0;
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
    return deleted;
}

void UpdateJob::Cleanup() {
    if (!DeleteManifest()) {
        Log("cleanup: manifest not deleted (" + WindowsErrorText(GetLastError()) +
            "): the cabinets are kept, the next start repeats the update");
        return;
    }
    // The run has committed: what follows only tidies up.
    if (!manifestPath.empty())
        DeleteFileA(ManifestSignaturePath(manifestPath).c_str());
    if (admittedSerial > 0 && !RecordUpdateSerial(admittedSerial))
        Log("update serial " + std::to_string(admittedSerial) + " not recorded");
    const int deleted = DeleteCabinets();
    Log("cleanup: manifest deleted, " + std::to_string(deleted) + " cabinets deleted");
}
