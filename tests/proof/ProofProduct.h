#pragma once

#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace proof {

// How one run of the updater ended.
struct RunOutcome {
    bool ended = false;
    DWORD exitCode = 0;
    bool mainProgramStarted = false; // "vantle.exe" ran with "auto_run"
    bool scriptStarted = false;      // "register.bat" ran
};

// An installed product in a test folder of its own, beside an "outside" folder
// that nothing may touch, together with the product's two data folders under
// the prefix's application-data folders. Every narrow path is ANSI and every
// folder ends with a backslash.
class ProofProduct {
public:
    ProofProduct();
    ~ProofProduct();
    ProofProduct(const ProofProduct&) = delete;
    ProofProduct& operator=(const ProofProduct&) = delete;

    const std::string& TestFolder() const { return m_test.Path(); }
    const std::string& Install() const { return m_install; }
    const std::string& Outside() const { return m_outside; }
    std::string Update() const { return m_install + "update\\"; }
    std::string Dictionary() const { return m_install + "Plugin\\VAZara08\\DICTS\\"; }
    const std::string& UserData() const { return m_userData; }
    const std::string& CommonData() const { return m_commonData; }
    std::string UserConfig() const { return m_userData + "config\\"; }
    std::string Manifest() const { return UserConfig() + "updatef.conf"; }
    std::string ConflictList() const { return UserConfig() + "fileconflict.conf"; }
    std::string RunLog() const { return UserConfig() + "stowlark.log"; }

    // The folders a run may write in: the install folder (with the update and
    // dictionary folders inside it) and the two data folders.
    std::vector<std::wstring> WritableAreas() const;

    // The product files planted in every area, by full path, with their content.
    const std::map<std::string, std::string>& PlantedFiles() const { return m_planted; }
    bool Plant(const std::string& path, const std::string& content);

    bool WriteManifest(const std::string& bytes) const;

    // Puts the start marker in place and runs the updater to its end (at most
    // timeoutMs), then waits for the programs it starts.
    RunOutcome Run(DWORD timeoutMs = 120000) const;

    // The paths that every run changes whatever the packages: the markers, the
    // manifest, the conflict list, the run log and its older part, the records of
    // the started programs, and the update folder (cabinets go, extracted files
    // stay).
    std::vector<std::wstring> RunBookkeeping() const;

    // Puts the start marker in place and starts the updater without waiting. Its
    // current folder is the outside folder, so that a path resolved against the
    // current folder lands on the bystanders there.
    CHandle StartUpdater() const;
    // Waits for the records of the two programs a finished run starts.
    void WaitForStartedPrograms(RunOutcome* outcome) const;

private:
    void ResetDataFolders();
    void PlantProduct();

    testing_support::TempFolder m_test{"proof"};
    std::string m_install;
    std::string m_outside;
    std::string m_userData;
    std::string m_commonData;
    std::map<std::string, std::string> m_planted;
    std::vector<std::string> m_madeParents; // "corvessa" folders that this object made
};

using testing_support::ProductDataFolder;

} // namespace proof
