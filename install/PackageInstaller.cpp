#include "install/PackageInstaller.h"

#include "engine/ContractNames.h"
#include "engine/PackageRules.h"
#include "engine/UpdateJob.h"
#include "install/Cabinet.h"
#include "install/CopyIntoPlace.h"
#include "install/PackageFile.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/FileSize.h"
#include "platform/FreeSpace.h"
#include "platform/OwnFiles.h"
#include "platform/PathNames.h"
#include "platform/SameBytes.h"
#include "platform/StepClock.h"
#include "platform/UniqueHandle.h"
#include "trust/ProgramSignature.h"

#include <windows.h>

namespace {

// The searches for a free name beside a file stop here: names that other
// programs or earlier runs left can then make a package fail, never make the run
// search on for ever. No run leaves more than a few such names beside one file.
constexpr int kFreeNameTries = 10000;

constexpr DWORD kProgramWaitMs = 5000;

std::string FolderWithoutBackslash(const std::string& path) {
    const std::string folder = FolderWithBackslash(path);
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void Fail(InstallReport* report, std::string failure) {
    if (report != nullptr)
        report->failure = std::move(failure);
}

// The name a member takes when a file that the conflict list names lies under
// its own: the first "<path>~<n>" that no entry names and that is no folder.
// The listed file is never moved, so the list on disk stays true whenever the
// run is stopped. A file under such a name that no entry names is a leftover of
// the program's own (the member of a run stopped before it saved its list) and
// goes first; one that cannot go (held open) is passed over. Empty when no name
// is free, or when a name cannot even be queried (too long).
std::string FreeNameBeside(const UpdateJob& job, const std::string& path) {
    for (int n = 1; n < kFreeNameTries; ++n) {
        const std::string candidate = path + "~" + std::to_string(n);
        if (NameIsFree(candidate))
            return candidate;
        if (IsFile(candidate) && !job.IsConflictSource(candidate) && DeleteOwnFile(candidate))
            return candidate;
        if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES)
            return {};
    }
    return {};
}

// What lies in the update folder under a member's name is either a file that
// the conflict list promises to the product, which stays and leaves the member
// a free name beside it, or a leftover of the program's own, which the member
// replaces.
CCabinet::OverwriteGuard KeepConflictSources(const UpdateJob& job) {
    return [&job](const std::string& path) {
        if (!job.IsConflictSource(path)) {
            MakeWritable(path);
            return path;
        }
        return FreeNameBeside(job, path);
    };
}

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool SameKeptAttributes(const std::string& first, const std::string& second) {
    const DWORD a = GetFileAttributesA(first.c_str());
    const DWORD b = GetFileAttributesA(second.c_str());
    return a != INVALID_FILE_ATTRIBUTES && b != INVALID_FILE_ATTRIBUTES &&
           (a & kKeptAttributes) == (b & kKeptAttributes);
}

// The file that serves as the source of the member of path `memberPath`: where
// the extraction wrote it, unless a listed file lay under its name and holds
// exactly what the member holds (the same package, extracted again by a
// repeated update). That file is the member then, and the copy beside it goes
// with the package's other extracted files, so a repeated update names the
// same sources as the run it repeats.
std::string SourceOfMember(const UpdateJob& job, const CCabinet& cabinet,
                           const std::string& memberPath) {
    const std::string written = cabinet.WrittenPathOf(memberPath);
    if (written == memberPath)
        return written;
    const std::string listed = job.ConflictSourceAt(memberPath);
    if (listed.empty() || !SameKeptAttributes(listed, written) ||
        !FilesHoldSameBytes(listed, written))
        return written;
    return listed;
}

// Whatever an extraction wrote into the update folder goes once its package is
// done with it, so nothing a cabinet carried waits there for a later package;
// a file that the conflict list names as a source stays for the product.
class CExtractedMembers {
public:
    explicit CExtractedMembers(UpdateJob& job) : m_job(job) {}
    ~CExtractedMembers() {
        const CStepTimer timer(RunStep::MemberCleanup);
        for (const std::string& path : m_cabinet.WrittenFiles()) {
            if (!m_job.IsConflictSource(path) && IsFile(path))
                DeleteOwnFile(path);
        }
    }
    CExtractedMembers(const CExtractedMembers&) = delete;
    CExtractedMembers& operator=(const CExtractedMembers&) = delete;

    CCabinet& Cabinet() { return m_cabinet; }

private:
    UpdateJob& m_job;
    CCabinet m_cabinet;
};

bool Extract(UpdateJob& job, CCabinet& cabinet, const CPackageFile& packageFile,
             const std::string& folder, InstallReport* report) {
    const CStepTimer timer(RunStep::Extraction);
    cabinet.SetOverwriteGuard(KeepConflictSources(job));
    if (cabinet.Extract(packageFile.Handle(), packageFile.Path(), folder.c_str()))
        return true;
    Fail(report, cabinet.FailureText());
    return false;
}

// The entry of the package's member: the first that the extraction wrote and
// that was not in the update folder before it, or else the first it wrote
// over, so a leftover never blocks an update. A member that a listed file
// sent to a free name counts under its own name.
std::string InstalledEntry(const CCabinet& cabinet) {
    const std::set<std::string>& written = cabinet.WrittenEntries();
    const std::string added = FirstNewName(written, cabinet.EarlierEntries());
    if (!added.empty() || written.empty())
        return added;
    return *written.begin();
}

// A copy that cannot fit fails the package before the old file is moved or
// anything is written beside it.
bool HasRoomToCopy(const std::string& source, const std::string& target, InstallReport* report) {
    if (HasRoomFor(target, FileSizeOf(source)))
        return true;
    Fail(report, "not enough space on the drive of " + AnsiToUtf8(target));
    return false;
}

bool Rename(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), 0) != FALSE;
}

// An aside left by an earlier run that the journal proves the program's own
// frees its name: it is the old target when the target is missing (a run
// stopped between the two renames), and then goes back first; otherwise it is
// an old file that only waits for its deletion.
void ClearOwnStaleAside(UpdateJob& job, const std::string& target, const std::string& aside) {
    CTemporaryJournal& journal = job.temporaryJournal;
    if (!journal.IsOwnAside(aside) || NameIsFree(aside))
        return;
    if (NameIsFree(target)) {
        if (Rename(aside, target))
            journal.ReleaseIfGone(aside);
        else
            job.Log("aside not renamed back: " + AnsiToUtf8(aside) + ": " +
                    WindowsErrorText(GetLastError()));
        return;
    }
    if (DeleteOwnFile(aside))
        journal.ReleaseIfGone(aside);
}

// The first of "<target>rename_file", "<target>rename_file1", ... that is free;
// empty when none is, or when a name cannot even be queried (too long).
std::string FreeAsideName(const std::string& target) {
    const std::string base = target + kAsideSuffix;
    for (int n = 0; n < kFreeNameTries; ++n) {
        const std::string candidate = n == 0 ? base : base + std::to_string(n);
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        return NameIsFree(candidate) ? candidate : std::string();
    }
    return {};
}

// Moves the old target aside under a free name, recorded in the journal as
// the run's own; empty when there is no target or it could not be moved. The
// record of `temporary`, the copy's name, shares the aside's flush.
std::string MoveTargetAside(UpdateJob& job, const std::string& target,
                            const std::string& temporary) {
    const CStepTimer timer(RunStep::Aside);
    ClearOwnStaleAside(job, target, target + kAsideSuffix);
    const std::string aside = FreeAsideName(target);
    if (aside.empty())
        return {};
    // Unrecorded, the aside would be no later start's own after a power cut:
    // the copy then replaces the target without one.
    if (!job.temporaryJournal.WillMoveAside(aside, temporary)) {
        job.Log("target not moved aside, the journal cannot record it: " + AnsiToUtf8(target));
        return {};
    }
    if (Rename(target, aside))
        return aside;
    job.temporaryJournal.ReleaseIfGone(aside);
    return {};
}

// After a good copy the old file goes now, or at the next restart when it is
// in use (and a later run deletes it as its own); after a failed one it goes back under its own
// name, and when that rename fails it stays where it is, recorded, never lost.
void SettleAside(UpdateJob& job, const std::string& target, const std::string& aside, bool copied) {
    const CStepTimer timer(RunStep::Aside);
    if (aside.empty())
        return;
    if (copied) {
        // The aside is the run's own file now, holding what the new file
        // replaced: a read-only bit it kept from the old target never keeps it.
        if (!DeleteOwnFile(aside))
            MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } else if (!Rename(aside, target)) {
        job.Log("aside not renamed back: " + AnsiToUtf8(aside) + " stays, holding the old " +
                AnsiToUtf8(target) + ": " + WindowsErrorText(GetLastError()));
    }
    job.temporaryJournal.ReleaseIfGone(aside);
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

bool InstallPackage(UpdateJob& job, const CPackageFile& packageFile, const std::string& target,
                    InstallReport* report) {
    // A folder is never moved aside or replaced by a file.
    if (IsFolder(target)) {
        Fail(report, "target is a folder: " + AnsiToUtf8(target));
        return false;
    }
    const std::string extractionFolder = FolderWithBackslash(packageFile.Path());
    CExtractedMembers members(job);
    CCabinet& cabinet = members.Cabinet();
    if (!Extract(job, cabinet, packageFile, extractionFolder, report))
        return false;
    const std::string entry = InstalledEntry(cabinet);
    if (entry.empty())
        return true;
    const std::string source = SourceOfMember(job, cabinet, extractionFolder + entry);
    if (IsFolder(source)) {
        Fail(report, "the cabinet's member lies inside a folder: " + AnsiToUtf8(entry));
        return false;
    }
    if (!HasRoomToCopy(source, target, report))
        return false;

    // The old file goes only once the new one is in place: a failed copy puts
    // it back under its own name.
    const std::string temporary = FirstFreeTemporaryName(target);
    const std::string aside = MoveTargetAside(job, target, temporary);
    const size_t conflictsBefore = job.fileConflicts.size();
    CopyOrRecordConflict(source, target, job, report);
    SettleAside(job, target, aside, job.fileConflicts.size() == conflictsBefore);
    // The copy releases the name it took; one recorded for it and not taken
    // (another program took it first) goes here.
    if (!temporary.empty())
        job.temporaryJournal.ReleaseIfGone(temporary);
    return true;
}

std::string NamedCopyDestination(const std::string& target) {
    return FolderWithoutBackslash(target) + "\\" + CutAtCab(NameAfterFolder(target));
}

bool InstallNamedCopy(UpdateJob& job, const CPackageFile& packageFile, const std::string& target,
                      InstallReport* report) {
    const std::string extractionFolder = FolderWithBackslash(packageFile.Path());
    const std::string targetName = CutAtCab(NameAfterFolder(target));
    const std::string destination = NamedCopyDestination(target);
    if (IsFolder(destination)) {
        Fail(report, "target is a folder: " + AnsiToUtf8(destination));
        return false;
    }

    CExtractedMembers members(job);
    CCabinet& cabinet = members.Cabinet();
    if (!Extract(job, cabinet, packageFile, extractionFolder, report))
        return false;
    // A conflict for a member that the cabinet does not carry would promise
    // the product a file that never existed.
    const std::string member = MemberNamed(cabinet, targetName);
    if (member.empty()) {
        Fail(report, "the cabinet holds no member named \"" + AnsiToUtf8(targetName) + "\"");
        return false;
    }
    const std::string source = SourceOfMember(job, cabinet, extractionFolder + member);
    if (!HasRoomToCopy(source, destination, report))
        return false;
    CopyOrRecordConflict(source, destination, job, report);
    return true;
}

bool RunPackageProgram(const CPackageFile& program, InstallReport* report,
                       const std::function<bool()>& announce,
                       const std::function<void()>& notStarted,
                       const std::function<void()>& started) {
    const std::string& packageFile = program.Path();
    const CProgramSignatureCheck signature(packageFile, program.Handle());
    if (!signature.Passed()) {
        if (report != nullptr)
            report->failure = "program not signed by the updater's publisher";
        return false;
    }
    if (announce && !announce()) {
        if (report != nullptr)
            report->failure = "program not started: the journal cannot record its start";
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The program sees its own quoted path as its command line, so that a path
    // with blanks is one argument, argv[0], as a shell would start it.
    std::string commandLine = "\"" + packageFile + "\"";
    if (!CreateProcessA(packageFile.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        if (notStarted)
            notStarted();
        SetLastError(error);
        if (report != nullptr)
            report->failure = "program not started: " + WindowsErrorText(GetLastError());
        return false;
    }
    const CHandle processHandle(process.hProcess);
    const CHandle threadHandle(process.hThread);
    if (started)
        started();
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
