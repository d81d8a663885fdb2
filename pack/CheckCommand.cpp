#include "pack/CheckCommand.h"

#include "pack/ApplyOrder.h"
#include "pack/Console.h"
#include "pack/FileFacts.h"
#include "pack/ManifestReadBack.h"
#include "pack/SignatureCheck.h"
#include "platform/AnsiText.h"

#include <windows.h>

namespace {

std::string ScratchFolder() {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        return {};
    return std::string(temp) + "StowlarkPack-check-" + std::to_string(GetCurrentProcessId()) + "\\";
}

} // namespace

int CheckUpdateFolder(const std::string& folder, const std::wstring& installFolder,
                      const std::wstring& certificateFile) {
    std::vector<PackageInfo> packages;
    if (!ReadManifestPackages(folder + "updatef.conf", &packages)) {
        PrintProblem("no manifest: " + AnsiToUtf8(folder) + "updatef.conf cannot be read");
        return 2;
    }
    UpdateCheckSetup setup;
    setup.folders =
        installFolder.empty() ? NotionalFolders(folder) : InstalledFolders(installFolder);
    setup.cabinetFolder = folder + "update\\";
    setup.scratchFolder = ScratchFolder();
    if (setup.scratchFolder.empty()) {
        PrintProblem("no temporary folder to extract the cabinets into");
        return 2;
    }
    setup.checkTargets = !installFolder.empty();
    const std::vector<PackageVerdict> verdicts = CheckUpdate(packages, setup);
    RemoveFolderTree(setup.scratchFolder);

    PrintApplyOrder(verdicts, setup.folders);
    size_t failing = 0;
    for (const PackageVerdict& verdict : verdicts) {
        if (verdict.failures.empty())
            continue;
        ++failing;
        for (const std::string& failure : verdict.failures)
            PrintProblem("[" + AnsiToUtf8(verdict.package.section) + "] " + failure);
    }
    PrintLine("checked " + std::to_string(verdicts.size()) +
              " packages: " + std::to_string(failing) + " would fail");
    const int signature = CheckUpdateSignature(folder, packages, certificateFile, installFolder);
    if (signature != 0)
        return signature;
    return failing == 0 ? 0 : 1;
}
