#include "install/PackageInstaller.h"

#include "engine/UpdateJob.h"
#include "install/Cabinet.h"
#include "install/CopyIntoPlace.h"
#include "install/ProgramSignature.h"
#include "platform/ErrorText.h"
#include "platform/PathNames.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kProgramWaitMs = 5000;

std::string FolderWithoutBackslash(const std::string& path) {
    const std::string folder = FolderWithBackslash(path);
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

// The entry that the extraction added to the update folder. When the listing
// shows none (the member's file was left there by an earlier failed copy), the
// entry that this extraction wrote over is installed, so a leftover never blocks
// an update.
std::string InstalledEntry(const CCabinet& cabinet, const std::set<std::string>& before,
                           const std::set<std::string>& after) {
    const std::string added = FirstNewName(after, before);
    if (!added.empty() || cabinet.WrittenEntries().empty())
        return added;
    return *cabinet.WrittenEntries().begin();
}

bool Extract(CCabinet& cabinet, const std::string& packageFile, const std::string& folder,
             InstallReport* report) {
    if (cabinet.Extract(packageFile.c_str(), folder.c_str()))
        return true;
    if (report != nullptr)
        report->failure = cabinet.FailureText();
    return false;
}

} // namespace

bool InstallPackage(UpdateJob& job, const std::string& packageFile, const std::string& target,
                    InstallReport* report) {
    const std::string extractionFolder = FolderWithBackslash(packageFile);
    std::set<std::string> before;
    job.ListUpdateFolder(before);
    CCabinet cabinet;
    if (!Extract(cabinet, packageFile, extractionFolder, report))
        return false;
    std::set<std::string> after;
    job.ListUpdateFolder(after);
    const std::string entry = InstalledEntry(cabinet, before, after);
    if (entry.empty())
        return true;

    // The old file goes only once the new one is in place: a failed copy puts
    // it back under its own name.
    const std::string source = extractionFolder + entry;
    const std::string aside = target + "rename_file";
    const bool movedAside = std::rename(target.c_str(), aside.c_str()) == 0;
    const size_t conflictsBefore = job.fileConflicts.size();
    CopyOrRecordConflict(source, target, job, report);
    if (job.fileConflicts.size() == conflictsBefore) {
        std::remove(aside.c_str());
        MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } else if (movedAside) {
        std::rename(aside.c_str(), target.c_str());
    }
    return true;
}

void InstallNamedCopy(UpdateJob& job, const std::string& packageFile, const std::string& target,
                      InstallReport* report) {
    const std::string packageFolder = FolderWithoutBackslash(packageFile);
    const std::string extractionFolder = FolderWithBackslash(packageFile);
    const std::string targetFolder = FolderWithoutBackslash(target);
    std::string targetName = NameAfterFolder(target);
    const size_t cab = targetName.find(".cab");
    if (cab != std::string::npos)
        targetName.resize(cab);

    CCabinet cabinet;
    if (!Extract(cabinet, packageFile, extractionFolder, report))
        return;
    CopyOrRecordConflict(packageFolder + "\\" + targetName, targetFolder + "\\" + targetName, job,
                         report);
}

bool RunPackageProgram(const std::string& packageFile, InstallReport* report) {
    const CProgramSignatureCheck signature(packageFile);
    if (!signature.Passed()) {
        if (report != nullptr)
            report->failure = "program not signed by the updater's publisher";
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(packageFile.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        if (report != nullptr)
            report->failure = "program not started: " + WindowsErrorText(GetLastError());
        return false;
    }
    const CHandle processHandle(process.hProcess);
    const CHandle threadHandle(process.hThread);
    if (WaitForSingleObject(processHandle.Get(), kProgramWaitMs) == WAIT_OBJECT_0)
        return true;
    if (report != nullptr)
        report->failure = "program still running after " + std::to_string(kProgramWaitMs) + " ms";
    return false;
}

void CopyOrRecordConflict(const std::string& source, const std::string& destination, UpdateJob& job,
                          InstallReport* report) {
    const unsigned long error = CopyIntoPlace(source, destination);
    if (error != 0) {
        job.fileConflicts.push_back(FileConflict{source, destination, error});
        return;
    }
    if (report != nullptr)
        report->placed = destination;
    if (!job.IsConflictSource(source))
        DeleteFileA(source.c_str());
}

std::string FirstNewName(const std::set<std::string>& after, const std::set<std::string>& before) {
    for (const std::string& name : after) {
        if (before.count(name) == 0)
            return name;
    }
    return std::string();
}
