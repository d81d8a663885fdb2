// Times whole update runs of 200 packages of 50 KB (MSZIP), each run as one
// process under a warm Wine server, beside the file work that those packages
// cannot avoid, measured in the same run by FloorProbe.exe; beside the pauses
// that the design fixes (50 ms a package), for reference; and beside a batch
// script that does the same extractions and copies with the system's
// extrac32.exe. Then one package of a 64 MB dictionary beside the system's
// tools doing the same (LargeDictionary.cpp). The packages are made by
// StowlarkPack.exe. Prints the medians, the ratios, the steps, and the peak
// working set of the updater. A run counts only when it did its work: the
// updater passed its start gate and ended with exit code 0, every target holds
// its new content (a run without packages: its old content), no cabinet,
// member, aside or temporary copy is left, no conflict is listed, and it took
// no less than its pauses; the probe ended with exit code 0 and left the same;
// any other run stops the benchmark with an error.
#include "bench/BenchClock.h"
#include "bench/run/LargeDictionary.h"
#include "bench/run/ProbeRun.h"
#include "bench/run/RunTiming.h"
#include "tests/proof/ProofCabinets.h"
#include "tests/proof/ProofProduct.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace proof;
using namespace run_bench;
using namespace testing_support;

namespace {

constexpr int kPackages = 200;
constexpr size_t kMemberSize = 50 * 1024;
constexpr double kPauseSeconds = 0.050;

constexpr char kOldContent[] = "the old file\n";

std::string PackageName(int i) {
    char name[16];
    std::snprintf(name, sizeof(name), "p%03d", i);
    return name;
}

std::string SourcesOf(const ProofProduct& product) {
    return product.Outside() + "sources\\";
}

// The cabinets and the manifest of one run, kept aside so that every round
// starts from the same files.
struct Download {
    std::vector<std::string> cabinets;
    std::vector<std::string> contents; // what each package's target must hold
    std::string manifest;
};

// The packages are made as a publisher makes them: a package list of the 200
// files, packed by StowlarkPack.exe. The files stay in the sources folder for
// the floor probe.
Download MakeDownload(const ProofProduct& product) {
    Download download;
    const std::string sources = SourcesOf(product);
    const std::string made = product.Outside() + "made";
    std::string list;
    if (!MakeFolders(sources))
        Fail("cannot create " + sources);
    for (int i = 0; i < kPackages; ++i) {
        const std::string name = PackageName(i);
        download.contents.push_back(RandomText(kMemberSize, static_cast<unsigned>(i + 1)));
        if (!WriteFile(sources + name + ".dat", download.contents.back()))
            Fail("cannot write the file of " + name);
        list += "[" + name + "]\r\nfile=" + name + ".dat\r\ntype=0\r\nversion=" + name + "\r\n";
    }
    if (!WriteFile(sources + "packages.ini", list))
        Fail("cannot write the package list");
    const std::string packer = ThisProgramFolder() + "StowlarkPack.exe";
    const Timing packing = TimeProcess(
        packer, "\"" + packer + "\" --quiet make \"" + sources + "packages.ini\" \"" + made + "\"",
        "");
    if (packing.exitCode != 0)
        Fail("StowlarkPack.exe ended with exit code " + std::to_string(packing.exitCode));
    for (int i = 0; i < kPackages; ++i) {
        download.cabinets.push_back(ReadFileOr(made + "\\update\\" + PackageName(i) + ".cab", ""));
        if (download.cabinets.back().empty())
            Fail("the packer made no cabinet for " + PackageName(i));
    }
    download.manifest = ReadFileOr(made + "\\updatef.conf", "");
    if (download.manifest.empty())
        Fail("the packer made no manifest");
    return download;
}

std::string TargetOf(const ProofProduct& product, int i) {
    return product.Install() + PackageName(i) + ".dat";
}

std::string MemberOf(const ProofProduct& product, int i) {
    return product.Update() + PackageName(i) + ".dat";
}

std::vector<std::string> Members(const ProofProduct& product) {
    std::vector<std::string> members;
    for (int i = 0; i < kPackages; ++i)
        members.push_back(MemberOf(product, i));
    return members;
}

// Every round starts from the installed product: the old targets, and the
// downloaded cabinets in the update folder.
void PlaceDownload(const ProofProduct& product, const Download& download, bool withCabinets) {
    for (int i = 0; i < kPackages; ++i) {
        if (!WriteFile(TargetOf(product, i), kOldContent))
            Fail("cannot write " + TargetOf(product, i));
        if (withCabinets &&
            !WriteFile(product.Update() + PackageName(i) + ".cab", download.cabinets[i]))
            Fail("cannot place the cabinet of " + PackageName(i));
    }
}

void ExpectTargets(const ProofProduct& product, const Download& download, bool replaced,
                   const char* run) {
    for (int i = 0; i < kPackages; ++i) {
        const std::string& expected = replaced ? download.contents[i] : kOldContent;
        if (ReadFileOr(TargetOf(product, i)) != expected)
            Fail(std::string(run) + ": " + TargetOf(product, i) +
                 (replaced ? " does not hold its new content" : " changed"));
    }
    ExpectNoLeftovers(Members(product), product.Install(), run);
}

// A run leaves no cabinet, and with every target replaced no conflict.
void ExpectBookkeeping(const ProofProduct& product, const char* run) {
    for (const std::string& name : ListFolder(product.Update())) {
        if (name.find(".cab") != std::string::npos)
            Fail(std::string(run) + " left " + name + " in the update folder");
    }
    const std::string conflicts = ReadFileOr(product.UserConfig() + "fileconflict.conf", "");
    if (conflicts.find('[') != std::string::npos)
        Fail(std::string(run) + " listed conflicts:\n" + conflicts);
}

// The pauses alone take this long: a run that took less skipped some of them.
void ExpectPauses(const std::vector<Timing>& timings, double pauses) {
    const double floor = std::max(pauses, kPackages * kPauseSeconds);
    for (const Timing& timing : timings) {
        if (timing.seconds < floor)
            Fail("a run took " + std::to_string(timing.seconds) + " s, less than its " +
                 std::to_string(kPackages) + " pauses (" + std::to_string(floor) + " s)");
    }
}

std::string StepTimesFile(const ProofProduct& product) {
    return product.Outside() + "step-times.txt";
}

// The steps that every package of the download takes once, and two aside
// steps (moving aside, settling): a breakdown whose counts fall short belongs
// to a run that did less work.
void ExpectEveryPackageCounted(const std::vector<StepTime>& steps) {
    ExpectStepCounts(steps,
                     {"extraction", "copy", "flush", "rename", "log-line", "progress", "pause",
                      "member-cleanup"},
                     kPackages, "the updater");
    ExpectStepCounts(steps, {"aside"}, 2 * kPackages, "the updater");
}

Timing TimeUpdater(const ProofProduct& product, const Download& download, bool withPackages) {
    PlaceDownload(product, download, withPackages);
    if (!product.WriteManifest(withPackages ? download.manifest : "") ||
        !WriteFile(product.Install() + "direct.go", ""))
        Fail("cannot write the manifest or the start marker");
    const std::string program = product.Install() + "Stowlark.exe";
    const std::string stepTimes = StepTimesFile(product);
    DeleteFileA(stepTimes.c_str());
    Timing timing = TimeProcess(program, "\"" + program + "\" update", product.Outside());
    const char* run = withPackages ? "the updater" : "the updater without packages";
    if (timing.exitCode != 0)
        Fail(std::string(run) + " ended with exit code " + std::to_string(timing.exitCode));
    if (FileExists(product.Install() + "direct.go"))
        Fail(std::string(run) + " did not pass its start gate");
    ExpectTargets(product, download, withPackages, run);
    ExpectBookkeeping(product, run);
    timing.steps = ReadStepTimes(stepTimes);
    if (withPackages)
        ExpectEveryPackageCounted(timing.steps);
    return timing;
}

// The file work of the same 200 packages without the updater: the members
// written from the files they were packed from.
Timing TimeProbe(const ProofProduct& product, const Download& download) {
    PlaceDownload(product, download, false);
    std::vector<ProbePackage> packages;
    for (int i = 0; i < kPackages; ++i)
        packages.push_back({MemberOf(product, i), TargetOf(product, i),
                            SourcesOf(product) + PackageName(i) + ".dat"});
    const Timing timing = RunFloorProbe(packages, product.Outside());
    ExpectTargets(product, download, true, "the floor probe");
    return timing;
}

// What a script does for the same packages: extract each cabinet into the
// update folder, move the old file aside and copy the new one in place.
std::string PeerScript(const ProofProduct& product) {
    std::string script = "@echo off\r\n";
    for (int i = 0; i < kPackages; ++i) {
        const std::string name = PackageName(i);
        const std::string target = product.Install() + name + ".dat";
        script += "extrac32 /y /e /l \"" + product.Update() + "\" \"" + product.Update() + name +
                  ".cab\"\r\n";
        script += "move /y \"" + target + "\" \"" + target + "rename_file\" >nul\r\n";
        script += "del /f /q \"" + target + "rename_file\"\r\n";
        script += "copy /y \"" + product.Update() + name + ".dat\" \"" + target + "\" >nul\r\n";
        script += "del /f /q \"" + product.Update() + name + ".dat\"\r\n";
    }
    script += "del /f /q \"" + product.Update() + "*.cab\"\r\n";
    return script;
}

Timing TimePeer(const ProofProduct& product, const Download& download) {
    PlaceDownload(product, download, true);
    const std::string script = product.Outside() + "peer.bat";
    if (!WriteFile(script, PeerScript(product)))
        Fail("cannot write " + script);
    const Timing timing = TimeProcess("", "cmd.exe /c \"" + script + "\"", product.Outside());
    if (timing.exitCode != 0)
        Fail("the script ended with exit code " + std::to_string(timing.exitCode));
    ExpectTargets(product, download, true, "the script");
    return timing;
}

// 200 pauses of 50 ms as this machine's Wine gives them.
double TimePauses() {
    const double start = Now();
    for (int i = 0; i < kPackages; ++i)
        Sleep(50);
    return Now() - start;
}

void RunPackages(const ProofProduct& product) {
    SetEnvironmentVariableA("STOWLARK_STEP_TIMES", StepTimesFile(product).c_str());
    const Download download = MakeDownload(product);
    const double pauses = TimePauses();

    const auto updater = Rounds([&] { return TimeUpdater(product, download, true); });
    ExpectPauses(updater, pauses);
    const auto empty = Rounds([&] { return TimeUpdater(product, download, false); });
    const auto probe = Rounds([&] { return TimeProbe(product, download); });
    const auto peer = Rounds([&] { return TimePeer(product, download); });

    const double pauseFloor = kPackages * kPauseSeconds;
    const double run = Median(SecondsOf(updater));
    const double idle = Median(SecondsOf(empty));
    const double script = Median(SecondsOf(peer));
    const double own = run - idle - pauses;
    const double fileWork = Median(StepSecondsOf(probe, "total"));

    std::printf("whole run, %d packages of %u KB (MSZIP), median of %d:\n", kPackages,
                static_cast<unsigned>(kMemberSize / 1024), kRounds);
    std::printf("  the packages' own work           %7.3f s (%.2f ms a package)\n", own,
                1000.0 * own / kPackages);
    std::printf("  the floor probe's file work      %7.3f s (%.2f ms a package)\n", fileWork,
                1000.0 * fileWork / kPackages);
    std::printf("  own work / file work             %7.3f x   (target <= 1.5)\n", own / fileWork);
    std::printf("where the time goes:\n");
    std::printf("  Stowlark.exe, whole run          %7.3f s\n", run);
    std::printf("  the 200 pauses as Wine gives them %7.3f s\n", pauses);
    std::printf("  a run with an empty manifest      %7.3f s (start, dialog, script, restart)\n",
                idle);
    std::printf("per package, by the updater's own counters (mean of %d runs):\n", kRounds);
    PrintSteps(updater, kPackages);
    std::printf("per package, by the floor probe's counters (mean of %d runs):\n", kRounds);
    PrintSteps(probe, kPackages);
    std::printf("for reference:\n");
    std::printf("  the whole run / %d x 50 ms        %7.3f x   (%.3f s)\n", kPackages,
                run / pauseFloor, pauseFloor);
    std::printf("  extrac32.exe script              %7.3f s   Stowlark is %.2f x its time\n",
                script, run / script);
    std::printf("peak working set of Stowlark.exe    %7.1f MB\n", Megabytes(PeakOf(updater)));
}

} // namespace

// Both parts by default; "packages" or "dictionary" runs only that one.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (argc > 2 || (only != "" && only != "packages" && only != "dictionary")) {
        std::fprintf(stderr, "usage: stowlark_run_benchmark.exe [packages|dictionary]\n");
        return 2;
    }
    try {
        ProofProduct product;
        if (only != "dictionary") {
            RunPackages(product);
            std::fflush(stdout);
        }
        if (only != "packages")
            RunLargeDictionary(product);
    } catch (const BenchmarkFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "run benchmark: %s\n", failure.what());
        return 1;
    }
    return 0;
}
