#include "pack/CheckCommand.h"

#include "engine/ContractNames.h"
#include "engine/UpdateJob.h"
#include "pack/ApplyOrder.h"
#include "pack/CodePageText.h"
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
#include "trust/UpdateSerial.h"
#include "trust/UpdateState.h"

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
    // Findings go through PrintProblem, so they reach standard error even when quiet or JSON mode
    // silences the apply order.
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

struct CheckSummary {
    size_t failing = 0;
    size_t conflicting = 0;
    std::string manifest;  // what is wrong with the manifest's bytes; empty for nothing
    std::string signature; // the verdict of CheckUpdateSignature
};

void PrintJsonFindings(const std::vector<PackageVerdict>& verdicts, const PlanFolders& folders,
                       const UpdateMark& mark, const CheckSummary& summary) {
    std::vector<std::string> checked;
    for (const PackageVerdict& verdict : verdicts)
        checked.push_back(VerdictJson(verdict, folders));
    PrintJson(
        JsonObject({{"command", JsonString("check")},
                    {"codepage", std::to_string(mark.codePage)},
                    {"machineCodepage", std::to_string(GetACP())},
                    {"serial", std::to_string(mark.serial)},
                    {"manifest", summary.manifest.empty() ? "null" : JsonString(summary.manifest)},
                    {"signature", JsonString(summary.signature)},
                    {"wouldFail", std::to_string(summary.failing)},
                    {"wouldBeConflicts", std::to_string(summary.conflicting)},
                    {"packages", JsonArray(checked)}}));
}

// A check that ends before its findings says why; with --json also as JSON.
int EndCheck(int exitCode, const std::string& problem, bool printed = false) {
    if (!printed)
        PrintProblem(problem);
    if (JsonOutput())
        PrintJson(JsonObject({{"command", JsonString("check")},
                              {"error", JsonString(problem)},
                              {"exitCode", std::to_string(exitCode)}}));
    return exitCode;
}

// Bytes that an editor gave the manifest when it saved it anew as UTF-8:
// the updater reads them in the manifest's code page, as other names, and a
// byte-order mark becomes part of the first section's name.
std::string ManifestTextProblem(const std::string& manifest, const UpdateMark& mark) {
    std::string bytes;
    if (!ReadWholeFile(manifest, &bytes))
        return {};
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return "the manifest starts with a UTF-8 byte-order mark (an editor saved it so): the "
               "updater takes it for a part of the first section's name";
    if (mark.codePage != 0 && mark.codePage != CP_UTF8 && LooksLikeUtf8(bytes))
        return "the manifest's bytes are UTF-8 (an editor saved it so), not text of code page " +
               std::to_string(mark.codePage) +
               " that it is marked with: the updater would read "
               "other names";
    return {};
}

// What the installation's records and this user's bound an update checked
// against it to, read as its updater reads them; none without an installation.
SerialBound AppliedSerial(const std::wstring& installFolder) {
    return installFolder.empty() ? SerialBound{}
                                 : ReadSerialBound(StatePlacesOf(ProductFoldersOf(installFolder)));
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
    if (!installFolder.empty() && !IsInstallation(installFolder))
        return EndCheck(kExitInputMissing, "--install: " + WideToUtf8(installFolder) +
                                               " is no installation: it holds no Stowlark.exe");
    const std::string manifest = folder + kManifestNameAnsi;
    std::vector<PackageInfo> packages;
    if (!ReadManifestPackages(manifest, &packages))
        return EndCheck(kExitInputMissing,
                        "no manifest: " + AnsiToUtf8(manifest) + " cannot be read");
    const UpdateMark mark = ReadUpdateMark(manifest);
    WarnOfCodePage(mark);
    UpdateCheckSetup setup;
    setup.folders =
        installFolder.empty() ? NotionalFolders(folder) : InstalledFolders(installFolder);
    setup.cabinetFolder = folder + "update\\";
    WorkFolder scratch;
    if (!CreateScratchFolder(scratch))
        return EndCheck(kExitCannotWrite, "no temporary folder to extract the cabinets into");
    setup.scratchFolder = scratch.Path();
    setup.checkTargets = !installFolder.empty();
    const int signer = ExpectedSigner(certificateFile, installFolder, &setup.programSigner);
    if (signer == 2)
        return EndCheck(kExitInputMissing, "no certificate to check the signature against", true);
    const std::vector<PackageVerdict> verdicts = CheckUpdate(packages, setup);
    if (Interrupted())
        return EndCheck(kExitInterrupted, "interrupted: not every package was checked");

    PrintApplyOrder(verdicts, setup.folders, true);
    PrintFindings(verdicts);
    CheckSummary summary;
    summary.manifest = ManifestTextProblem(manifest, mark);
    if (!summary.manifest.empty())
        PrintProblem("manifest: " + summary.manifest);
    size_t unchecked = 0;
    for (const PackageVerdict& verdict : verdicts) {
        const std::string outcome = OutcomeOf(verdict);
        summary.failing += outcome == "would fail" ? 1 : 0;
        summary.conflicting += outcome == "would be a conflict" ? 1 : 0;
        unchecked += outcome == "not checked" ? 1 : 0;
    }
    PrintLine("checked " + std::to_string(verdicts.size()) +
              " packages: " + std::to_string(summary.failing) + " would fail, " +
              std::to_string(summary.conflicting) + " would be a conflict" +
              (unchecked == 0 ? std::string()
                              : ", " + std::to_string(unchecked) + " could not be checked"));
    const int signature =
        CheckUpdateSignature(folder, packages, setup.programSigner, ProgramsPass(verdicts),
                             AppliedSerial(installFolder), &summary.signature);
    if (JsonOutput())
        PrintJsonFindings(verdicts, setup.folders, mark, summary);
    // A check that could not look at every package must not pass for a whole one.
    if (unchecked != 0)
        return kExitCannotWrite;
    if (signature != 0 || signer != 0 || !summary.manifest.empty())
        return kExitWouldFail;
    return summary.failing == 0 && summary.conflicting == 0 ? kExitSuccess : kExitWouldFail;
}
