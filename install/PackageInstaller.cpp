#include "install/PackageInstaller.h"

#include "engine/UpdateJob.h"
#include "install/Cabinet.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kProgramWaitMs = 5000;

// The path up to and including its last backslash; empty when it has none.
std::string FolderWithBackslash(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameAfterFolder(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderWithoutBackslash(const std::string& path) {
    const std::string folder = FolderWithBackslash(path);
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

void DeleteEvenReadOnly(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// The new file reaches the destination's name only whole: it is copied under a
// temporary name in the destination's folder and renamed into place, so that a
// process killed during the copy leaves the old file there (or none), never a
// part of the new one.
bool CopyIntoPlace(const std::string& source, const std::string& destination) {
    // A read-only destination is refused, as a copy onto it is; Wine's rename
    // would replace it.
    const DWORD attributes = GetFileAttributesA(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    const std::string temporary = destination + ".stowlark-new";
    DeleteEvenReadOnly(temporary);
    if (CopyFileA(source.c_str(), temporary.c_str(), TRUE) &&
        MoveFileExA(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteEvenReadOnly(temporary);
    return false;
}

bool CopyAndDeleteSource(const std::string& source, const std::string& destination) {
    if (!CopyIntoPlace(source, destination))
        return false;
    DeleteFileA(source.c_str());
    return true;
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

} // namespace

bool InstallPackage(UpdateJob& job, const std::string& packageFile, const std::string& target) {
    const std::string extractionFolder = FolderWithBackslash(packageFile);
    std::set<std::string> before;
    job.ListUpdateFolder(before);
    CCabinet cabinet;
    if (!cabinet.Extract(packageFile.c_str(), extractionFolder.c_str()))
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
    if (CopyAndDeleteSource(source, target)) {
        std::remove(aside.c_str());
        MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return true;
    }
    if (movedAside)
        std::rename(aside.c_str(), target.c_str());
    job.fileConflicts.push_back(FileConflict{source, target});
    return true;
}

void InstallNamedCopy(UpdateJob& job, const std::string& packageFile, const std::string& target) {
    const std::string packageFolder = FolderWithoutBackslash(packageFile);
    const std::string extractionFolder = FolderWithBackslash(packageFile);
    const std::string targetFolder = FolderWithoutBackslash(target);
    std::string targetName = NameAfterFolder(target);
    const size_t cab = targetName.find(".cab");
    if (cab != std::string::npos)
        targetName.resize(cab);

    CCabinet cabinet;
    if (!cabinet.Extract(packageFile.c_str(), extractionFolder.c_str()))
        return;
    CopyOrRecordConflict(packageFolder + "\\" + targetName, targetFolder + "\\" + targetName, job);
}

bool RunPackageProgram(const std::string& packageFile) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(packageFile.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    const CHandle processHandle(process.hProcess);
    const CHandle threadHandle(process.hThread);
    return WaitForSingleObject(processHandle.Get(), kProgramWaitMs) == WAIT_OBJECT_0;
}

void CopyOrRecordConflict(const std::string& source, const std::string& destination,
                          UpdateJob& job) {
    if (!CopyAndDeleteSource(source, destination))
        job.fileConflicts.push_back(FileConflict{source, destination});
}

std::string FirstNewName(const std::set<std::string>& after, const std::set<std::string>& before) {
    for (const std::string& name : after) {
        if (before.count(name) == 0)
            return name;
    }
    return std::string();
}
