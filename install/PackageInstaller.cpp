#include "install/PackageInstaller.h"

#include "engine/PackageRules.h"
#include "engine/UpdateJob.h"
#include "install/Cabinet.h"
#include "install/CopyIntoPlace.h"
#include "install/ProgramSignature.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/OwnFiles.h"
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

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Fail(InstallReport* report, std::string failure) {
    if (report != nullptr)
        report->failure = std::move(failure);
}

// A free name beside `path` for a conflict source that an extraction is about
// to overwrite: "<name>~<n>", never an existing entry.
bool MoveToFreeName(const std::string& path, std::string* newPath) {
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = path + "~" + std::to_string(n);
        if (MoveFileExA(path.c_str(), candidate.c_str(), 0)) {
            *newPath = candidate;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

// What lies in the update folder under a member's name is either a file that
// the conflict list promises to the product, which moves to a free name with
// its entries following it, or a leftover of the program's own, which the
// member replaces.
CCabinet::OverwriteGuard KeepConflictSources(UpdateJob& job) {
    return [&job](const std::string& path) {
        const std::string listed = job.ConflictSourceAt(path);
        if (listed.empty()) {
            MakeWritable(path);
            return true;
        }
        std::string newPath;
        if (!MoveToFreeName(listed, &newPath))
            return false;
        job.MoveConflictSource(listed, newPath);
        return true;
    };
}

bool Extract(UpdateJob& job, CCabinet& cabinet, const std::string& packageFile,
             const std::string& folder, InstallReport* report) {
    cabinet.SetOverwriteGuard(KeepConflictSources(job));
    if (cabinet.Extract(packageFile.c_str(), folder.c_str()))
        return true;
    Fail(report, cabinet.FailureText());
    return false;
}

// The entry of the package's member: the first that the extraction wrote and
// that is new in the update folder, or else the first it wrote over, so a
// leftover never blocks an update. Entries that the run moved meanwhile are
// new in the listing but were not written, and never count.
std::string InstalledEntry(const CCabinet& cabinet, const std::set<std::string>& before) {
    const std::set<std::string>& written = cabinet.WrittenEntries();
    const std::string added = FirstNewName(written, before);
    if (!added.empty() || written.empty())
        return added;
    return *written.begin();
}

// The member of the cabinet that carries `name`, compared as Windows compares
// names; empty when there is none.
std::string MemberNamed(const CCabinet& cabinet, const std::string& name) {
    for (const std::string& entry : cabinet.WrittenEntries()) {
        if (SamePath(entry, name))
            return entry;
    }
    return {};
}

} // namespace

bool InstallPackage(UpdateJob& job, const std::string& packageFile, const std::string& target,
                    InstallReport* report) {
    // A folder is never moved aside or replaced by a file.
    if (IsFolder(target)) {
        Fail(report, "target is a folder: " + AnsiToUtf8(target));
        return false;
    }
    const std::string extractionFolder = FolderWithBackslash(packageFile);
    std::set<std::string> before;
    job.ListUpdateFolder(before);
    CCabinet cabinet;
    if (!Extract(job, cabinet, packageFile, extractionFolder, report))
        return false;
    const std::string entry = InstalledEntry(cabinet, before);
    if (entry.empty())
        return true;
    const std::string source = extractionFolder + entry;
    if (IsFolder(source)) {
        Fail(report, "the cabinet's member lies inside a folder: " + AnsiToUtf8(entry));
        return false;
    }

    // The old file goes only once the new one is in place: a failed copy puts
    // it back under its own name.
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

bool InstallNamedCopy(UpdateJob& job, const std::string& packageFile, const std::string& target,
                      InstallReport* report) {
    const std::string packageFolder = FolderWithoutBackslash(packageFile);
    const std::string extractionFolder = FolderWithBackslash(packageFile);
    const std::string targetFolder = FolderWithoutBackslash(target);
    const std::string targetName = CutAtCab(NameAfterFolder(target));
    const std::string destination = targetFolder + "\\" + targetName;
    if (IsFolder(destination)) {
        Fail(report, "target is a folder: " + AnsiToUtf8(destination));
        return false;
    }

    CCabinet cabinet;
    if (!Extract(job, cabinet, packageFile, extractionFolder, report))
        return false;
    // A conflict for a member that the cabinet does not carry would promise
    // the product a file that never existed.
    if (MemberNamed(cabinet, targetName).empty()) {
        Fail(report, "the cabinet holds no member named \"" + AnsiToUtf8(targetName) + "\"");
        return false;
    }
    CopyOrRecordConflict(packageFolder + "\\" + targetName, destination, job, report);
    return true;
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
    const unsigned long error = CopyIntoPlace(source, destination, &job.temporaryJournal);
    if (error != 0) {
        job.fileConflicts.push_back(FileConflict{source, destination, error});
        return;
    }
    job.NoteInstalled(destination);
    if (report != nullptr)
        report->placed = destination;
    if (!job.IsConflictSource(source))
        DeleteOwnFile(source);
}

std::string FirstNewName(const std::set<std::string>& after, const std::set<std::string>& before) {
    for (const std::string& name : after) {
        if (before.count(name) == 0)
            return name;
    }
    return std::string();
}
