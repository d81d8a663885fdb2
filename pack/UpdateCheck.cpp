#include "pack/UpdateCheck.h"

#include "engine/PackageRules.h"
#include "engine/Sha256.h"
#include "install/Cabinet.h"
#include "install/PackageInstaller.h"
#include "pack/FileFacts.h"
#include "pack/Interruption.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/PathNames.h"
#include "trust/ProgramSignature.h"

#include <windows.h>

#include <sys/stat.h>

#include <future>

namespace {

// The cabinet's length, as the apply loop reads it from its open file; 0 for a
// missing cabinet, as there.
long long StatusSize(const std::string& path) {
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) != 0)
        return 0;
    return status.st_size;
}

// The install-folder copy's target as the installer cuts it: its own name
// before ".cab".
std::string NamedCopyDestination(const std::string& target) {
    return FolderWithBackslash(target) + CutAtCab(NameAfterFolder(target));
}

std::string Quoted(const std::string& ansi) {
    return "\"" + AnsiToUtf8(ansi) + "\"";
}

// A large cabinet's checksum is read on a thread of its own while the
// extractor unpacks the same cabinet: both only read it, and each takes a good
// part of the check. Below this size a thread costs more than it saves.
constexpr long long kChecksumThreadSize = 1 << 20;

class ChecksumCheck {
public:
    explicit ChecksumCheck(const PackageVerdict& verdict)
        : m_matches(std::async(SizeOfFile(verdict.cabinet) >= kChecksumThreadSize
                                   ? std::launch::async
                                   : std::launch::deferred,
                               [cabinet = verdict.cabinet, sha256 = verdict.package.sha256] {
                                   return sha256.empty() || FileMatchesSha256(cabinet, sha256);
                               })),
          m_failuresBefore(verdict.failures.size()) {}

    // Its failure goes where it stands in the order of the checks: first.
    void AddFailureTo(PackageVerdict& verdict) {
        if (!m_matches.get())
            verdict.failures.insert(verdict.failures.begin() + m_failuresBefore,
                                    "checksum: the cabinet does not have the manifest's sha256");
    }

private:
    std::future<bool> m_matches;
    size_t m_failuresBefore;
};

void CheckFile(PackageVerdict& verdict) {
    const std::string& cabinet = verdict.cabinet;
    const PackageInfo& package = verdict.package;
    const long long size = StatusSize(cabinet);
    if (HasDestination(package.type) && size != package.size)
        verdict.failures.push_back("size: the manifest says " + std::to_string(package.size) +
                                   " bytes, the cabinet has " + std::to_string(size));
    if (package.type == 3 && !IsWindowsProgram(cabinet))
        verdict.failures.push_back("program: the package's file is not a Windows program");
    else if (package.type == 3 && IsLibraryImage(cabinet))
        verdict.failures.push_back("program: the package's file is a DLL, which cannot be started");
}

// The name under which the installer puts the member in place.
std::string InstalledName(const PackageVerdict& verdict) {
    const std::string& target =
        verdict.plan.destination.empty() ? verdict.plan.namedCopyTarget : verdict.plan.destination;
    return CutAtCab(NameAfterFolder(target));
}

// The installer puts one member in place for each target, under the target's
// name, and deletes the others: a second member is content that the update
// never installs, and for a named copy (types 4 and 5) the data folder gets
// the first member while the install folder gets the named one.
void CheckOneMember(PackageVerdict& verdict) {
    if (verdict.members.size() < 2)
        return;
    std::string text = "members: the cabinet holds " + std::to_string(verdict.members.size()) +
                       " members; the updater installs only " + Quoted(verdict.member) + " as " +
                       Quoted(InstalledName(verdict));
    if (!verdict.namedCopyMember.empty())
        text += " and " + Quoted(verdict.namedCopyMember) + " as the named copy";
    std::string deleted;
    for (const std::string& entry : verdict.members) {
        if (entry != verdict.member && entry != verdict.namedCopyMember)
            deleted += (deleted.empty() ? "" : ", ") + Quoted(entry);
    }
    if (!deleted.empty())
        text += ", and deletes " + deleted;
    verdict.failures.push_back(text);
}

// The member that a named copy takes: the one carrying the target's name.
void FindNamedCopyMember(PackageVerdict& verdict) {
    const std::string wanted = CutAtCab(NameAfterFolder(verdict.plan.namedCopyTarget));
    for (const std::string& entry : verdict.members) {
        if (SamePath(entry, wanted))
            verdict.namedCopyMember = entry;
    }
    if (verdict.namedCopyMember.empty())
        verdict.failures.push_back("member name: the cabinet holds no member named " +
                                   Quoted(wanted));
}

// The members the updater would take, chosen as the installer chooses them in
// a clean update folder.
void CheckMembers(PackageVerdict& verdict, const std::string& extractTo) {
    CCabinet cabinet;
    if (!cabinet.Extract(verdict.cabinet.c_str(), extractTo.c_str())) {
        if (cabinet.FailedAtDestination())
            verdict.unchecked = "cannot extract the cabinet into " + AnsiToUtf8(extractTo) + ": " +
                                cabinet.FailureText();
        else
            verdict.failures.push_back("cabinet: " + cabinet.FailureText());
        return;
    }
    const std::set<std::string>& entries = cabinet.WrittenEntries();
    if (entries.empty()) {
        verdict.failures.push_back("cabinet: no member");
        return;
    }
    for (const std::string& entry : entries) {
        if (IsFolder(extractTo + entry))
            verdict.failures.push_back("member inside a folder: " + Quoted(entry));
    }
    verdict.members.assign(entries.begin(), entries.end());
    verdict.member = FirstNewName(entries, {});
    verdict.extracted = extractTo + verdict.member;
    if (HasNamedCopy(verdict.package.type))
        FindNamedCopyMember(verdict);
    CheckOneMember(verdict);
}

void CheckTarget(PackageVerdict& verdict, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        verdict.failures.push_back("folder target: " + Quoted(target) + " is a folder");
        return;
    }
    // The installer refuses to replace such a file and records a conflict.
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) != 0)
        verdict.conflicts.push_back("would be a conflict: " + Quoted(target) +
                                    " is read-only or hidden");
}

// The updater creates the folders a target needs; a file in the place of one
// of them stops it.
void CheckTargetFolders(PackageVerdict& verdict, const std::string& target) {
    std::string folder = target;
    while (!folder.empty()) {
        const size_t separator = folder.find_last_of('\\', folder.size() - 1);
        if (separator == std::string::npos || separator < 3)
            return;
        folder.resize(separator);
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            verdict.failures.push_back("target folder: " + Quoted(folder) + " is a file, so " +
                                       Quoted(target) + " cannot exist");
        return;
    }
}

// The folder that the plan confines the destination to: the type's folder.
std::string TypeFolderOf(const PackagePlan& plan) {
    for (const auto& [path, folder] : plan.containedPaths) {
        if (path == plan.destination)
            return folder;
    }
    return {};
}

// The updater makes a destination's folders below the type's folder, never
// the type's folder itself (the data folders aside, which it makes with the
// configuration folder): without it the copy fails, a conflict.
void CheckTypeFolder(PackageVerdict& verdict, const DataFolders& data) {
    const std::string folder = TypeFolderOf(verdict.plan);
    if (verdict.plan.destination.empty() || folder.empty() || SamePath(folder, data.common) ||
        SamePath(folder, data.user) || IsFolder(folder))
        return;
    verdict.conflicts.push_back("would be a conflict: the type's folder " + Quoted(folder) +
                                " does not exist, and the updater never makes it");
}

void CheckTargets(PackageVerdict& verdict) {
    std::vector<std::string> targets = {verdict.plan.destination};
    if (HasNamedCopy(verdict.package.type))
        targets.push_back(NamedCopyDestination(verdict.plan.namedCopyTarget));
    for (const std::string& target : targets) {
        if (target.empty())
            continue;
        CheckTargetFolders(verdict, target);
        CheckTarget(verdict, target);
    }
}

// A signed updater starts only programs signed with its own certificate; an
// unsigned one starts every program.
void CheckProgramSigner(PackageVerdict& verdict, const ProgramSigner& signer) {
    if (!signer.due)
        return;
    if (signer.certificate.empty())
        verdict.failures.push_back("program: the signature of " + signer.source +
                                   " does not verify, so it starts no program");
    else if (VerifiedSignerCertificate(AnsiToWide(verdict.cabinet), nullptr) != signer.certificate)
        verdict.failures.push_back("program: not signed with the certificate of " + signer.source +
                                   ", so a signed updater does not start it");
}

// What the extractor gives and where it would go.
void CheckContent(PackageVerdict& verdict, const UpdateCheckSetup& setup, size_t index) {
    if (verdict.plan.destination.empty())
        verdict.failures.push_back("no data folder for type " +
                                   std::to_string(verdict.package.type));
    const std::string extractTo = setup.scratchFolder + std::to_string(index) + "\\";
    if (CreatePathFolders(extractTo.c_str()))
        CheckMembers(verdict, extractTo);
    else
        verdict.unchecked =
            "cannot create " + AnsiToUtf8(extractTo) + ": " + WindowsErrorText(GetLastError());
    if (setup.checkTargets) {
        CheckTypeFolder(verdict, setup.folders.data);
        CheckTargets(verdict);
    }
}

PackageVerdict CheckPackage(const PackageInfo& package, const UpdateCheckSetup& setup,
                            size_t index) {
    PackageVerdict verdict;
    verdict.package = package;
    verdict.plan = PlanPackage(setup.folders.product, package, setup.folders.data);
    if (!verdict.plan.refusal.empty()) {
        verdict.passedOver = !IsReportedType(package.type);
        verdict.failures.push_back("refused text: " + verdict.plan.refusal);
        return verdict;
    }
    if (!IsReportedType(package.type)) {
        verdict.passedOver = true;
        return verdict;
    }
    verdict.cabinet = setup.cabinetFolder + NameAfterFolder(verdict.plan.packageFile);
    if (SizeOfFile(verdict.cabinet) < 0) {
        verdict.failures.push_back("missing cabinet: " + Quoted(verdict.cabinet));
        return verdict;
    }
    ChecksumCheck checksum(verdict);
    CheckFile(verdict);
    if (HasDestination(package.type))
        CheckContent(verdict, setup, index);
    checksum.AddFailureTo(verdict);
    if (!HasDestination(package.type) && verdict.failures.empty())
        CheckProgramSigner(verdict, setup.programSigner);
    return verdict;
}

// Every extraction of a run goes to the one update folder: a member name that
// two packages share is reported once, on the later package.
void CheckSharedMembers(std::vector<PackageVerdict>& verdicts) {
    for (size_t later = 0; later < verdicts.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const std::string& member = verdicts[later].member;
            if (member.empty() || !SamePath(member, verdicts[earlier].member))
                continue;
            verdicts[later].failures.push_back("shared member name: " + Quoted(member) +
                                               " is also the member of [" +
                                               AnsiToUtf8(verdicts[earlier].package.section) + "]");
            break;
        }
    }
}

} // namespace

std::vector<PackageVerdict> CheckUpdate(const std::vector<PackageInfo>& packages,
                                        const UpdateCheckSetup& setup) {
    std::vector<PackageVerdict> verdicts;
    for (size_t i = 0; i < packages.size() && !Interrupted(); ++i)
        verdicts.push_back(CheckPackage(packages[i], setup, i));
    CheckSharedMembers(verdicts);
    return verdicts;
}
