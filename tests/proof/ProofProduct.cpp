/*
 * Sets up an installed product, runs the updater in it and reports how the run ended. The
 * constructor empties the data folders before it plants files, and m_planted keeps the content of
 * what Plant wrote. Run goes through StartUpdater, a wait with a time limit and
 * WaitForStartedPrograms. The data folders are the same for each object, so two objects alive at
 * once would delete each other's files.
 */
#include "tests/proof/ProofProduct.h"

#include "tests/support/TreeSnapshot.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/Polling.h"
#include "tests/support/TestProcess.h"

#include <shlobj.h>

using namespace testing_support;

namespace proof {

namespace {

constexpr char kMainProgramRecord[] = "vantle.log";
// The script below spells this name out again, so the two must change together. Its %~dp0 is the
// script's own folder, which puts the record in the install folder whatever the current folder is.
constexpr char kScriptRecord[] = "register-ran.txt";

// The script writes its record as its last step, so the record's presence says
// that it has done everything it will do.
constexpr char kRegisterScript[] = "@echo off\r\necho ran>\"%~dp0register-ran.txt\"\r\n";

} // namespace

ProofProduct::ProofProduct()
    : m_install(m_test / "product\\"), m_outside(m_test / "outside\\"),
      m_userData(ProductDataFolder(false)), m_commonData(ProductDataFolder(true)) {
    ResetDataFolders();
    PlantProduct();
}

// RemoveDirectoryA fails on a folder that is not empty, so a parent that has gained other content
// stays.
ProofProduct::~ProofProduct() {
    RemoveTree(m_userData);
    RemoveTree(m_commonData);
    for (const std::string& parent : m_madeParents)
        RemoveDirectoryA(parent.c_str());
}

// The data folders are the prefix's own, shared by every run: each product
// starts them afresh, and leaves the prefix as it found it.
void ProofProduct::ResetDataFolders() {
    for (const std::string& folder : {m_userData, m_commonData}) {
        // sizeof counts the terminating null, which here stands for the trailing backslash: 14
        // letters and 1 make 15, so "...\corvessa\Quillmark Lite\" becomes "...\corvessa\". The
        // check has to come before MakeFolders below, which would create the missing parents and
        // hide that they were absent.
        const std::string parent = folder.substr(0, folder.size() - sizeof("Quillmark Lite"));
        if (!FolderExists(parent))
            m_madeParents.push_back(parent);
    }
    RemoveTree(m_userData);
    RemoveTree(m_commonData);
    MakeFolders(UserConfig());
    MakeFolders(m_commonData + "config\\");
}

bool ProofProduct::Plant(const std::string& path, const std::string& content) {
    const std::string folder = path.substr(0, path.find_last_of('\\') + 1);
    if (!MakeFolders(folder) || !WriteFile(path, content))
        return false;
    // Reached only after a successful write; planting a path again replaces its recorded content.
    m_planted[path] = content;
    return true;
}

// A product as it lies installed: the programs, data in every folder a package
// type can reach, and bystanders outside it.
void ProofProduct::PlantProduct() {
    const std::string bin = ThisProgramFolder();
    MakeFolders(Update());
    // Programs are copied without Plant and so do not appear in PlantedFiles(). The recording
    // program takes the main program's name, so that its start leaves a record.
    CopyProgram(bin + "Stowlark.exe", m_install + "Stowlark.exe");
    CopyProgram(bin + "RecordingProgram.exe", m_install + "vantle.exe");
    Plant(m_install + "register.bat", kRegisterScript);
    Plant(m_install + "main.dat", "main data of the product\n");
    Plant(m_install + "data\\words.idx", "index of the product\n");
    Plant(m_install + "Plugin\\VAZara08\\plugin.ini", "[plugin]\r\nname=VAZara08\r\n");
    Plant(Dictionary() + "core.dic", "core dictionary\n");
    Plant(Dictionary() + "en\\idioms.dic", "idioms\n");
    Plant(m_userData + "user.dat", "the user's own words\n");
    Plant(UserConfig() + "settings.conf", "[view]\r\nfont=12\r\n");
    Plant(m_commonData + "shared.dat", "data shared by all users\n");
    Plant(m_commonData + "config\\machine.conf", "[machine]\r\nid=7\r\n");
    Plant(m_outside + "victim.txt", "outside the product\n");
    Plant(m_outside + "main.dat", "a file named like a product file, outside it\n");
    Plant(m_test / "victim.txt", "beside the product folder\n");
}

std::vector<std::wstring> ProofProduct::WritableAreas() const {
    return {KeyOf(m_install), KeyOf(m_userData), KeyOf(m_commonData)};
}

// Relies on the configuration folder made by ResetDataFolders, and leaves m_planted alone.
bool ProofProduct::WriteManifest(const std::string& bytes) const {
    return WriteFile(Manifest(), bytes);
}

std::vector<std::wstring> ProofProduct::RunBookkeeping() const {
    return {KeyOf(m_install + "direct.go"),
            KeyOf(m_install + "direct.popup"),
            KeyOf(m_install + kMainProgramRecord),
            KeyOf(m_install + kScriptRecord),
            KeyOf(Update()),
            KeyOf(Manifest()),
            KeyOf(ConflictList()),
            KeyOf(RunLog()),
            KeyOf(UserConfig() + "stowlark.old.log")};
}

CHandle ProofProduct::StartUpdater() const {
    // Records left by an earlier run would satisfy WaitForStartedPrograms at once.
    DeleteFileA((m_install + kMainProgramRecord).c_str());
    DeleteFileA((m_install + kScriptRecord).c_str());
    if (!WriteFile(m_install + "direct.go", ""))
        return CHandle();
    const std::string program = m_install + "Stowlark.exe";
    // The quotes keep a path with spaces together as the first argument.
    std::string commandLine = "\"" + program + "\" update";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        m_outside.c_str(), &startup, &info))
        return CHandle();
    CloseHandle(info.hThread);
    return CHandle(info.hProcess);
}

// Looks for content, since a record can exist before its text is written.
void ProofProduct::WaitForStartedPrograms(RunOutcome* outcome) const {
    outcome->mainProgramStarted = WaitForContentWith(m_install + kMainProgramRecord, "auto_run");
    outcome->scriptStarted = WaitForContentWith(m_install + kScriptRecord, "ran");
}

// Callers must check `ended` before `exitCode`: an updater that could not be started leaves the
// exit code at 0, just as a successful run would.
RunOutcome ProofProduct::Run(DWORD timeoutMs) const {
    RunOutcome outcome;
    const CHandle process = StartUpdater();
    if (!process)
        return outcome;
    outcome.ended = WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
    if (!outcome.ended) {
        TerminateProcess(process.Get(), 99);
        // TerminateProcess returns before the process is gone; asking for the exit code too early
        // would give STILL_ACTIVE instead of 99.
        WaitForSingleObject(process.Get(), 5000);
    }
    GetExitCodeProcess(process.Get(), &outcome.exitCode);
    if (!outcome.ended)
        return outcome;
    WaitForStartedPrograms(&outcome);
    // A failed expectation marks the test as failed but still lets the outcome reach the caller.
    EXPECT_TRUE(ConflictListIsSound(m_install));
    return outcome;
}

} // namespace proof
