#include "engine/ConfigFolders.h"
#include "engine/ContractNames.h"
#include "engine/PackagePlan.h"
#include "engine/PackageWays.h"
#include "engine/RunLog.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "install/PackageFile.h"
#include "install/PackageInstaller.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/ModuleFolder.h"
#include "platform/StepClock.h"
#include "trust/UpdateAdmission.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

// The pause after each package is the product's written behaviour: the bar
// moves package by package at a pace a person can follow. It is the run's
// floor, which the whole-run benchmark measures the run against.
constexpr DWORD kPauseAfterPackageMs = 50;

// How one package ended: the message that reports it (0: unreported) and the
// line of the run log. `placed` names, in the log's form, what the package put
// in place: a package that ends in a conflict or a failure may still have
// placed its other copy, and the log must not hide it.
struct PackageOutcome {
    UINT message = 0;
    std::string word;
    std::string detail;
    std::string placed;
};

PackageOutcome Failed(std::string reason) {
    return PackageOutcome{WM_PACKAGE_FAILED, "failed", std::move(reason)};
}

std::string SizeMismatch(long long fileSize, int32_t manifestSize) {
    return "size mismatch: the manifest says " + std::to_string(manifestSize) +
           " bytes, the file has " + std::to_string(fileSize);
}

// A package that its manifest texts or paths rule out; unknown types stay
// unreported, as they are when they pass.
PackageOutcome Refused(int16_t type, std::string reason) {
    if (!IsReportedType(type))
        return PackageOutcome{0, "passed over", std::move(reason)};
    return Failed(std::move(reason));
}

// The checks and steps before the package's own install: the outcome that ends
// the package there, or none when it goes on. The cabinet is opened here,
// unless the admission holds it open already. An update folder that is a link
// (`updateFolderLink` tells it) counts as absent: nothing is read, extracted or
// run through it.
std::optional<PackageOutcome> CheckAndPrepare(UpdateJob& job, const PackageInfo& package,
                                              const PackagePlan& plan, CPackageFile& file,
                                              const std::string& updateFolderLink) {
    if (!plan.refusal.empty())
        return Refused(package.type, plan.refusal);
    std::string link = updateFolderLink;
    if (link.empty())
        link = package.CreatePackageFolders(job, plan);
    if (!link.empty())
        return Refused(package.type, link);
    if (!IsReportedType(package.type))
        return PackageOutcome{0, "passed over", "unknown type"};
    if (!file.IsOpen())
        file = CPackageFile(plan.packageFile);
    // A checksum protects the named copy and the program too.
    if (!package.sha256.empty() && !file.MatchesSha256(package.sha256))
        return Failed("checksum mismatch");
    return std::nullopt;
}

// A program package may do anything once: a repeat of the same update (its
// list could not be saved, it was killed) passes over a program that an
// earlier attempt recorded as started, while its file packages, which are safe
// to apply again, are applied again.
PackageOutcome RunProgram(UpdateJob& job, const std::string& key, const CPackageFile& file) {
    CTemporaryJournal& journal = job.temporaryJournal;
    // Packages without manifest bytes are no update that a later start repeats.
    const std::string update = job.manifestBytes.empty() ? std::string() : job.manifestDigest;
    if (journal.StartedEarlier(update, key))
        return PackageOutcome{
            WM_PACKAGE_DONE, "passed over", "started by an earlier attempt of this update", {}};
    InstallReport report;
    const auto announce = [&] { return journal.WillStartProgram(update, key); };
    const auto notStarted = [&] { journal.ProgramNotStarted(update, key); };
    const auto started = [&] { journal.ProgramStarted(update, key); };
    if (!RunPackageProgram(file, &report, announce, notStarted, started))
        return Failed(report.failure);
    return PackageOutcome{WM_PACKAGE_DONE, "ran", AnsiToUtf8(file.Path())};
}

// A cabinet that lies there but cannot be opened (another program writes it)
// is not taken for a missing one, whose size is 0.
std::optional<PackageOutcome> UnopenedCabinet(const CPackageFile& file) {
    if (file.IsOpen() || !PathExists(file.Path().c_str()))
        return std::nullopt;
    return Failed("the cabinet cannot be opened: " + WindowsErrorText(file.OpenError()));
}

// "<target>, named copy <path>", either part left out when nothing was placed there.
std::string PlacedText(const std::string& target, const std::string& namedCopy) {
    std::string text = AnsiToUtf8(target);
    if (!namedCopy.empty())
        text += (text.empty() ? "named copy " : ", named copy ") + AnsiToUtf8(namedCopy);
    return text;
}

PackageOutcome InstallFile(UpdateJob& job, const PackageInfo& package, const PackagePlan& plan,
                           const CPackageFile& file) {
    if (const std::optional<PackageOutcome> unopened = UnopenedCabinet(file))
        return *unopened;
    // The size test comes before anything is written, the named copy included.
    const auto size = static_cast<long long>(file.Size());
    if (size != package.size)
        return Failed(SizeMismatch(size, package.size));
    // Each way stays held while its copy is made, so the folders checked are
    // the folders written in.
    CHeldWay namedCopyWay;
    InstallReport report;
    if (HasNamedCopy(package.type)) {
        const std::string link =
            namedCopyWay.HoldToTarget(plan, package.type, plan.namedCopyTarget);
        if (!link.empty())
            return Failed(link);
        if (!InstallNamedCopy(job, file, plan.namedCopyTarget, &report))
            return Failed(report.failure);
    }
    const std::string namedCopy = report.placed;
    PackageOutcome failed = Failed("no data folder");
    failed.placed = PlacedText("", namedCopy);
    if (plan.destination.empty())
        return failed;
    CHeldWay destinationWay;
    failed.detail = destinationWay.HoldToTarget(plan, package.type, plan.destination);
    if (!failed.detail.empty())
        return failed;
    report = InstallReport{};
    if (!InstallPackage(job, file, plan.destination, &report)) {
        failed.detail = report.failure;
        return failed;
    }
    const std::string placed = PlacedText(report.placed, namedCopy);
    return PackageOutcome{WM_PACKAGE_DONE, "installed",
                          placed.empty() ? "nothing to place" : placed, placed};
}

// The copies of this package that failed, with their errors, in the log's form.
std::string ConflictsSince(const UpdateJob& job, size_t first) {
    std::string text;
    for (size_t i = first; i < job.fileConflicts.size(); ++i) {
        const FileConflict& conflict = job.fileConflicts[i];
        text += (text.empty() ? "" : "; ") + AnsiToUtf8(conflict.dst) + ": " +
                WindowsErrorText(conflict.error);
    }
    return text;
}

// While the list cannot be saved, an entry on disk that names a file this run
// replaced would have the main program put the entry's older source back over
// it: such a package waits for a run that can bring the list up to date. A
// list that cannot even be read may name any file: every file package waits.
std::string KeptForTheList(const UpdateJob& job, const PackageInfo& package,
                           const PackagePlan& plan) {
    if (job.CanSaveConflictList())
        return {};
    if (!job.ReadConflictListEntries())
        return "the conflict list cannot be read or saved now: kept for the next start";
    std::vector<std::string> destinations{plan.destination};
    if (HasNamedCopy(package.type))
        destinations.push_back(NamedCopyDestination(plan.namedCopyTarget));
    for (const std::string& destination : destinations) {
        if (!destination.empty() && job.IsListedDestination(destination))
            return "the conflict list names " + AnsiToUtf8(destination) +
                   " and cannot be saved now: kept for the next start";
    }
    return {};
}

// The package's cabinet stays open from its checks to its end, and closes
// then, before the next package: no one changes it meanwhile, and the cleanup
// can delete it.
PackageOutcome ApplyPackage(UpdateJob& job, size_t index, const DataFolders& data,
                            CPackageFile file, const std::string& updateFolderLink) {
    const PackageInfo& package = job.packages[index];
    const PackagePlan plan = PlanPackage(job.folders, package, data);
    std::optional<PackageOutcome> ended;
    {
        const CStepTimer timer(RunStep::PackageChecks);
        ended = CheckAndPrepare(job, package, plan, file, updateFolderLink);
    }
    if (ended)
        return *ended;
    // Program packages have no size test: a manifest may give them size 0.
    if (package.type == 3)
        return RunProgram(job, std::to_string(index) + " " + package.section, file);
    const std::string kept = KeptForTheList(job, package, plan);
    if (!kept.empty())
        return PackageOutcome{WM_PACKAGE_FAILED, "kept", kept, {}};
    const size_t conflictsBefore = job.fileConflicts.size();
    PackageOutcome outcome = InstallFile(job, package, plan, file);
    const std::string conflicts = ConflictsSince(job, conflictsBefore);
    if (conflicts.empty())
        return outcome;
    if (outcome.message == WM_PACKAGE_DONE)
        return PackageOutcome{WM_PACKAGE_DONE, "conflict", conflicts, outcome.placed};
    outcome.detail += "; conflict " + conflicts;
    return outcome;
}

// The cabinet that the admission opened for the package at `index`, handed
// over; a file never opened when it opened none.
CPackageFile TakePackageFile(UpdateJob& job, size_t index) {
    if (index >= job.packageFiles.size())
        return CPackageFile();
    return std::move(job.packageFiles[index]);
}

void LogPackage(const UpdateJob& job, const PackageInfo& package, const PackageOutcome& outcome) {
    std::string detail = outcome.detail;
    if (outcome.word != "installed" && !outcome.placed.empty())
        detail += "; installed " + outcome.placed;
    // The manifest's texts are capped one by one: a huge version still leaves
    // the outcome on the line.
    job.Log("package [" + CappedLogText(AnsiToUtf8(package.section)) + "] type " +
            std::to_string(package.type) + " version " +
            CappedLogText(WideToUtf8(package.version)) + ": " + outcome.word +
            (detail.empty() ? "" : " " + CappedLogText(detail)));
}

} // namespace

void UpdateJob::Apply() {
    // A refused update applies no package, and its run ends as every run does:
    // the post-install script that then runs is the installed one, which no
    // package of the refused update could replace.
    // The folders of the packages' ways stay held until the packages are done.
    const CRunFolders runFolders;
    // The update folder is held while the admission and the packages read,
    // extract and run what lies in it.
    CHeldWay updateFolder;
    const std::string updateFolderLink =
        updateFolder.Hold(UpdateFolderWay(folders.installFolderAnsi));
    AdmitUpdate(*this);
    const DataFolders data = GetDataFolders();
    const CTemporaryJournal::Leftovers leftovers = temporaryJournal.Open(
        GetConfigFilePathAnsi(kJournalName, false),
        {folders.installFolderAnsi, data.common, data.user},
        [this](const std::string& path) { return IsConflictSource(path); }, manifestDigest);
    if (leftovers.temporaries > 0)
        Log("temporary files of an interrupted run deleted: " +
            std::to_string(leftovers.temporaries));
    if (leftovers.supersededSources > 0)
        Log("sources of superseded entries deleted after an interrupted run: " +
            std::to_string(leftovers.supersededSources));
    if (!CanSaveConflictList())
        Log("conflict list cannot be written now (held by another program or read-only): the "
            "packages whose targets it names are kept for the next start");
    int count = 0;
    for (size_t index = 0; index < packages.size(); ++index) {
        const PackageInfo& package = packages[index];
        const PackageOutcome outcome =
            ApplyPackage(*this, index, data, TakePackageFile(*this, index), updateFolderLink);
        {
            const CStepTimer timer(RunStep::LogLine);
            LogPackage(*this, package, outcome);
        }
        if (outcome.message == 0)
            continue;
        ++count;
        {
            const CStepTimer timer(RunStep::Progress);
            PostMessageW(progressWindow, outcome.message, static_cast<WPARAM>(count),
                         static_cast<LPARAM>(PackageCount()));
        }
        const CStepTimer timer(RunStep::Pause);
        Sleep(kPauseAfterPackageMs);
    }
    packageFiles.clear();
    WriteStepTimes();
    RunPostInstallScript();
}
