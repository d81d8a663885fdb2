#include "engine/ConfigFolders.h"
#include "engine/PackagePlan.h"
#include "engine/PackageWays.h"
#include "engine/RunLog.h"
#include "engine/Sha256.h"
#include "engine/UpdateAdmission.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "install/PackageInstaller.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/FileSize.h"
#include "platform/StepClock.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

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
// the package there, or none when it goes on. An update folder that is a link
// (`updateFolderLink` tells it) counts as absent: nothing is read, extracted or
// run through it.
std::optional<PackageOutcome> CheckAndPrepare(UpdateJob& job, const PackageInfo& package,
                                              const PackagePlan& plan,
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
    // A checksum protects the named copy and the program too.
    if (!package.sha256.empty() && !FileMatchesSha256(plan.packageFile, package.sha256))
        return Failed("checksum mismatch");
    return std::nullopt;
}

PackageOutcome RunProgram(const PackagePlan& plan) {
    InstallReport report;
    if (!RunPackageProgram(plan.packageFile, &report))
        return Failed(report.failure);
    return PackageOutcome{WM_PACKAGE_DONE, "ran", AnsiToUtf8(plan.packageFile)};
}

// "<target>, named copy <path>", either part left out when nothing was placed there.
std::string PlacedText(const std::string& target, const std::string& namedCopy) {
    std::string text = AnsiToUtf8(target);
    if (!namedCopy.empty())
        text += (text.empty() ? "named copy " : ", named copy ") + AnsiToUtf8(namedCopy);
    return text;
}

PackageOutcome InstallFile(UpdateJob& job, const PackageInfo& package, const PackagePlan& plan) {
    // The size test comes before anything is written, the named copy included.
    const auto size = static_cast<long long>(FileSizeOf(plan.packageFile));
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
        if (!InstallNamedCopy(job, plan.packageFile, plan.namedCopyTarget, &report))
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
    if (!InstallPackage(job, plan.packageFile, plan.destination, &report)) {
        failed.detail = report.failure;
        return failed;
    }
    const std::string placed = PlacedText(report.placed, namedCopy);
    return PackageOutcome{WM_PACKAGE_DONE, "installed", placed.empty() ? "nothing to place" : placed,
                          placed};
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

PackageOutcome ApplyPackage(UpdateJob& job, const PackageInfo& package, const DataFolders& data,
                            const std::string& updateFolderLink) {
    const PackagePlan plan = PlanPackage(job.folders, package, data);
    std::optional<PackageOutcome> ended;
    {
        const CStepTimer timer(RunStep::PackageChecks);
        ended = CheckAndPrepare(job, package, plan, updateFolderLink);
    }
    if (ended)
        return *ended;
    // Program packages have no size test: a manifest may give them size 0.
    if (package.type == 3)
        return RunProgram(plan);
    const size_t conflictsBefore = job.fileConflicts.size();
    PackageOutcome outcome = InstallFile(job, package, plan);
    const std::string conflicts = ConflictsSince(job, conflictsBefore);
    if (conflicts.empty())
        return outcome;
    if (outcome.message == WM_PACKAGE_DONE)
        return PackageOutcome{WM_PACKAGE_DONE, "conflict", conflicts, outcome.placed};
    outcome.detail += "; conflict " + conflicts;
    return outcome;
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
        GetConfigFilePathAnsi(L"stowlark.journal", false),
        {folders.installFolderAnsi, data.common, data.user},
        [this](const std::string& path) { return IsConflictSource(path); });
    if (leftovers.temporaries > 0)
        Log("temporary files of an interrupted run deleted: " +
            std::to_string(leftovers.temporaries));
    if (leftovers.supersededSources > 0)
        Log("sources of superseded entries deleted after an interrupted run: " +
            std::to_string(leftovers.supersededSources));
    int count = 0;
    for (const PackageInfo& package : packages) {
        const PackageOutcome outcome = ApplyPackage(*this, package, data, updateFolderLink);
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
    WriteStepTimes();
    RunPostInstallScript();
}
