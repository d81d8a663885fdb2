#include "pack/CheckCommand.h"

#include "engine/UpdateSerial.h"
#include "pack/ApplyOrder.h"
#include "pack/Console.h"
#include "pack/ExitCodes.h"
#include "pack/FileFacts.h"
#include "pack/Interruption.h"
#include "pack/JsonText.h"
#include "pack/ManifestReadBack.h"
#include "pack/SignatureCheck.h"
#include "pack/VerdictJson.h"
#include "pack/WorkFolder.h"
#include "platform/AnsiText.h"

#include <windows.h>

namespace {

bool CreateScratchFolder(WorkFolder& folder) {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        return false;
    const std::string base = std::string(temp) + "StowlarkPack-check-";
    RemoveLeftoverWorkFolders(base);
    return folder.Create(base);
}

// The texts are bytes of the code page the update was made for: read in
// another one they name other files.
void WarnOfCodePage(const UpdateMark& mark) {
    if (mark.codePage == 0) {
        PrintProblem("warning: the manifest does not say which code page its texts are in");
        return;
    }
    if (mark.codePage == GetACP())
        return;
    PrintProblem("warning: the update is made for code page " + std::to_string(mark.codePage) +
                 ", this machine's is " + std::to_string(GetACP()) +
                 ": the updater here would read other characters in its texts");
}

void PrintFindings(const std::vector<PackageVerdict>& verdicts) {
    for (const PackageVerdict& verdict : verdicts) {
        const std::string section = "[" + AnsiToUtf8(verdict.package.section) + "] ";
        for (const std::string& failure : verdict.failures)
            PrintProblem(section + failure);
        for (const std::string& conflict : verdict.conflicts)
            PrintProblem(section + conflict);
        if (!verdict.unchecked.empty())
            PrintProblem(section + "not checked: " + verdict.unchecked);
    }
}

void PrintJsonFindings(const std::vector<PackageVerdict>& verdicts, const PlanFolders& folders,
                       const UpdateMark& mark, size_t failing, size_t conflicting) {
    std::vector<std::string> checked;
    for (const PackageVerdict& verdict : verdicts)
        checked.push_back(VerdictJson(verdict, folders));
    PrintJson(JsonObject({{"command", JsonString("check")},
                          {"codepage", std::to_string(mark.codePage)},
                          {"machineCodepage", std::to_string(GetACP())},
                          {"serial", std::to_string(mark.serial)},
                          {"wouldFail", std::to_string(failing)},
                          {"wouldBeConflicts", std::to_string(conflicting)},
                          {"packages", JsonArray(checked)}}));
}

// The serial that this user's updater applied last, which an update checked
// against the installation must be above; 0 without an installation.
long long AppliedSerial(const std::wstring& installFolder) {
    return installFolder.empty() ? 0 : RecordedUpdateSerial();
}

// Whether every program package would start, as far as its file goes.
bool ProgramsPass(const std::vector<PackageVerdict>& verdicts) {
    for (const PackageVerdict& verdict : verdicts) {
        for (const std::string& failure : verdict.failures) {
            if (verdict.package.type == 3 && failure.compare(0, 9, "program: ") == 0)
                return false;
        }
    }
    return true;
}

// A folder without the updater is no installation: a mistyped one would give
// a plan for nobody's disk.
bool IsInstallation(const std::wstring& installFolder) {
    const DWORD attributes = GetFileAttributesW((installFolder + L"Stowlark.exe").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

int CheckUpdateFolder(const std::string& folder, const std::wstring& installFolder,
                      const std::wstring& certificateFile) {
    if (!installFolder.empty() && !IsInstallation(installFolder)) {
        PrintProblem("--install: " + WideToUtf8(installFolder) +
                     " is no installation: it holds no Stowlark.exe");
        return kExitInputMissing;
    }
    const std::string manifest = folder + "updatef.conf";
    std::vector<PackageInfo> packages;
    if (!ReadManifestPackages(manifest, &packages)) {
        PrintProblem("no manifest: " + AnsiToUtf8(manifest) + " cannot be read");
        return kExitInputMissing;
    }
    const UpdateMark mark = ReadUpdateMark(manifest);
    WarnOfCodePage(mark);
    UpdateCheckSetup setup;
    setup.folders =
        installFolder.empty() ? NotionalFolders(folder) : InstalledFolders(installFolder);
    setup.cabinetFolder = folder + "update\\";
    WorkFolder scratch;
    if (!CreateScratchFolder(scratch)) {
        PrintProblem("no temporary folder to extract the cabinets into");
        return kExitCannotWrite;
    }
    setup.scratchFolder = scratch.Path();
    setup.checkTargets = !installFolder.empty();
    const int signer = ExpectedSigner(certificateFile, installFolder, &setup.programSigner);
    if (signer == 2)
        return kExitInputMissing;
    const std::vector<PackageVerdict> verdicts = CheckUpdate(packages, setup);
    if (Interrupted()) {
        PrintProblem("interrupted: not every package was checked");
        return kExitInterrupted;
    }

    PrintApplyOrder(verdicts, setup.folders, true);
    PrintFindings(verdicts);
    size_t failing = 0;
    size_t conflicting = 0;
    size_t unchecked = 0;
    for (const PackageVerdict& verdict : verdicts) {
        const std::string outcome = OutcomeOf(verdict);
        failing += outcome == "would fail" ? 1 : 0;
        conflicting += outcome == "would be a conflict" ? 1 : 0;
        unchecked += outcome == "not checked" ? 1 : 0;
    }
    PrintLine("checked " + std::to_string(verdicts.size()) +
              " packages: " + std::to_string(failing) + " would fail, " +
              std::to_string(conflicting) + " would be a conflict" +
              (unchecked == 0 ? std::string()
                              : ", " + std::to_string(unchecked) + " could not be checked"));
    if (JsonOutput())
        PrintJsonFindings(verdicts, setup.folders, mark, failing, conflicting);
    const int signature =
        signer != 0 ? signer
                    : CheckUpdateSignature(folder, packages, setup.programSigner,
                                           ProgramsPass(verdicts), AppliedSerial(installFolder));
    // A check that could not look at every package must not pass for a whole one.
    if (unchecked != 0)
        return kExitCannotWrite;
    if (signature != 0)
        return kExitWouldFail;
    return failing == 0 && conflicting == 0 ? kExitSuccess : kExitWouldFail;
}
