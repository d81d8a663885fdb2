#include "engine/UpdateJob.h"

#include "engine/ContractNames.h"
#include "engine/PackageWays.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "trust/UpdateAdmission.h"
#include "trust/UpdateState.h"

#include <shellapi.h>

#include <algorithm>

bool UpdateJob::RunPostInstallScript() {
    const std::wstring script = folders.GetInstallFolder() + kPostInstallScriptName;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", script.c_str(), nullptr, L"", SW_HIDE);
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    Log(code > 32 ? "post-install script started"
                  : "post-install script not started: shell result " + std::to_string(code));
    return code > 32;
}

namespace {

// The manifest and its signature are the updater's to delete: a read-only bit
// that the main program or a copy left on them must not keep an update open.
// A file that is gone already counts as deleted.
bool DeleteUpdateFile(const std::string& path, DWORD* error) {
    *error = ERROR_SUCCESS;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileA(path.c_str()))
        return true;
    *error = GetLastError();
    return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND;
}

// A cabinet is a name ending in ".cab", letter case aside; a name that only
// holds ".cab" inside it (x.cab.keep) is someone else's. The four bytes are
// characters of their own in every code page: no lead byte is a dot.
bool IsCabinetName(const std::string& name) {
    static const char kCab[] = ".cab";
    if (name.size() < 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kCab[i])
            return false;
    }
    return true;
}

} // namespace

bool UpdateJob::DeleteManifest() const {
    DWORD error = ERROR_SUCCESS;
    const bool deleted = manifestPath.empty() || DeleteUpdateFile(manifestPath, &error);
    SetLastError(error);
    return deleted;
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
    // The name alone decides, not the install folder's own path; and what the
    // list names stays for the product to place, whatever its own name is.
    int deleted = 0;
    for (const std::string& name : names) {
        const std::string path = updateFolder + name;
        if (!IsCabinetName(name) || IsConflictSource(path))
            continue;
        if (DeleteFileA(path.c_str()))
            ++deleted;
    }
    return deleted;
}

// The records of the admitted serial beside what it protects: the install
// folder, and the all-users folder when the update carries all-users packages.
// The per-user record is written apart, as the commit entry.
std::vector<std::string> UpdateJob::SharedSerialRecords() const {
    const StatePlaces places = StatePlacesOf(folders);
    std::vector<std::string> records = {places.install};
    const bool forAllUsers =
        std::any_of(packages.begin(), packages.end(),
                    [](const PackageInfo& package) { return package.type == 4; });
    if (forAllUsers)
        records.push_back(places.common);
    return records;
}

// The commit, in order (see the README's "Releasing"):
//  1. a signed update's serial and manifest digest recorded as pending in every
//     record; a record that cannot be saved stops the run here, uncommitted;
//  2. the commit point: for a signed update the per-user record's commit entry
//     (the serial confirmed, the digest as committed), then the manifest's
//     deletion; for any other run the manifest's deletion, or, when the manifest
//     cannot be deleted, the commit entry (the digest alone);
//  3. the signature, the serial confirmed in the shared records, the cabinets.
// A stop before 2 leaves a pending serial, which refuses every lower serial and
// admits the same manifest again; one after it leaves the commit entry, so the
// same manifest is only tidied up and never applied again.
void UpdateJob::Cleanup() {
    if (!alreadyCommitted && !Commit())
        return;
    // The run has committed: what follows only tidies up.
    if (!manifestPath.empty()) {
        DWORD error = ERROR_SUCCESS;
        DeleteUpdateFile(ManifestSignaturePath(manifestPath), &error);
    }
    std::string failed;
    if (admittedSerial > 0 && !ConfirmSerial(SharedSerialRecords(), admittedSerial, &failed))
        Log("update serial " + std::to_string(admittedSerial) + " not confirmed in " +
            AnsiToUtf8(failed) + ": it stays pending there and refuses every lower serial");
    const int deleted = DeleteCabinets();
    if (alreadyCommitted && !DeleteManifest()) {
        Log("cleanup: manifest not deleted (" + WindowsErrorText(GetLastError()) +
            "), it stays committed, " + std::to_string(deleted) + " cabinets deleted");
        return;
    }
    Log(m_manifestKept.empty()
            ? "cleanup: manifest deleted, " + std::to_string(deleted) + " cabinets deleted"
            : "cleanup: manifest not deleted (" + m_manifestKept + "), recorded as committed, " +
                  std::to_string(deleted) + " cabinets deleted");
}

bool UpdateJob::Commit() {
    const std::string userRecord = UserStatePath();
    std::string failed;
    const std::string kept = ": the run does not commit, the manifest and the cabinets are kept, "
                             "the next start repeats the update";
    if (admittedSerial > 0) {
        const std::string serial = "update serial " + std::to_string(admittedSerial);
        // The per-user record first: a shared one that then fails leaves this
        // profile's pending entry, which admits the same update again.
        std::vector<std::string> records = SharedSerialRecords();
        records.insert(records.begin(), userRecord);
        if (!RecordPendingSerial(records, admittedSerial, manifestDigest, &failed)) {
            Log(serial + " not recorded as pending in " + AnsiToUtf8(failed) + kept);
            return false;
        }
        if (!RecordCommitted(userRecord, admittedSerial, manifestDigest, &failed)) {
            Log(serial + " not recorded as committed in " + AnsiToUtf8(failed) + kept);
            return false;
        }
        if (!DeleteManifest())
            m_manifestKept = WindowsErrorText(GetLastError());
        return true;
    }
    if (DeleteManifest())
        return true;
    const std::string error = WindowsErrorText(GetLastError());
    // An empty manifest is no update: nothing would be repeated.
    if (manifestBytes.empty() || !RecordCommitted(userRecord, 0, manifestDigest, &failed)) {
        Log("cleanup: manifest not deleted (" + error + ") nor recorded as committed" + kept);
        return false;
    }
    m_manifestKept = error;
    return true;
}
