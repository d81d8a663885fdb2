// Times whole update runs of 200 packages of 50 KB (MSZIP), each run as one
// process under a warm Wine server, against the floor that the design fixes
// (50 ms of pause per package) and against a batch script that does the same
// extractions and copies with the system's extrac32.exe. The packages are made
// by StowlarkPack.exe. Prints the medians, the ratios, and the peak working set
// of the updater. A run counts only when it did its work: the updater passed
// its start gate and ended with exit code 0, every target holds its new content
// (a run without packages: its old content), no cabinet is left, no conflict
// is listed, and it took no less than its pauses; any other run stops the
// benchmark with an error.
#include "bench/BenchClock.h"
#include "platform/UniqueHandle.h"
#include "tests/proof/ProofCabinets.h"
#include "tests/proof/ProofProduct.h"
#include "tests/proof/HostileCase.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace proof;
using namespace testing_support;

namespace {

constexpr int kPackages = 200;
constexpr size_t kMemberSize = 50 * 1024;
constexpr int kRounds = 5;
constexpr double kPauseSeconds = 0.050;

constexpr char kOldContent[] = "the old file\n";

// A step of the run as the updater counts it (STOWLARK_STEP_TIMES): how often
// it ran and its time in all.
struct StepTime {
    std::string name;
    long long count = 0;
    double seconds = 0;
};

struct Timing {
    double seconds = 0;
    SIZE_T peakWorkingSet = 0;
    DWORD exitCode = 0;
    std::vector<StepTime> steps;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "run benchmark: %s\n", what.c_str());
    std::exit(1);
}

// Runs a command line to its end, sampling the child's peak working set while
// it runs: Wine answers for a process only while it exists.
Timing TimeProcess(const std::string& program, std::string commandLine, const std::string& folder) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    Timing timing;
    const double start = Now();
    if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), &commandLine[0], nullptr,
                        nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        Fail("cannot start " + commandLine);
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    for (;;) {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (GetProcessMemoryInfo(process.Get(), &counters, sizeof(counters)))
            timing.peakWorkingSet = std::max(timing.peakWorkingSet, counters.PeakWorkingSetSize);
        if (WaitForSingleObject(process.Get(), 5) == WAIT_OBJECT_0)
            break;
    }
    timing.seconds = Now() - start;
    GetExitCodeProcess(process.Get(), &timing.exitCode);
    return timing;
}

std::string PackageName(int i) {
    char name[16];
    std::snprintf(name, sizeof(name), "p%03d", i);
    return name;
}

// The cabinets and the manifest of one run, kept aside so that every round
// starts from the same files.
struct Download {
    std::vector<std::string> cabinets;
    std::vector<std::string> contents; // what each package's target must hold
    std::string manifest;
};

// The packages are made as a publisher makes them: a package list of the 200
// files, packed by StowlarkPack.exe.
Download MakeDownload(const ProofProduct& product) {
    Download download;
    const std::string sources = product.Outside() + "sources\\";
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

std::vector<StepTime> ReadStepTimes(const std::string& path) {
    std::string text;
    if (!ReadFile(path, &text))
        Fail("the updater wrote no step times to " + path);
    std::vector<StepTime> steps;
    std::istringstream lines(text);
    StepTime step;
    long long micros = 0;
    while (lines >> step.name >> step.count >> micros) {
        step.seconds = static_cast<double>(micros) / 1e6;
        steps.push_back(step);
    }
    return steps;
}

// The steps that every package of the download takes once: a breakdown whose
// counts fall short belongs to a run that did less work.
void ExpectEveryPackageCounted(const std::vector<StepTime>& steps) {
    for (const char* name : {"extraction", "aside", "copy", "flush", "rename", "log-line",
                             "progress", "pause", "member-cleanup"}) {
        const auto found = std::find_if(steps.begin(), steps.end(),
                                        [&](const StepTime& step) { return step.name == name; });
        const long long wanted = std::string(name) == "aside" ? 2 * kPackages : kPackages;
        if (found == steps.end() || found->count != wanted)
            Fail(std::string("the step times count the step ") + name + " " +
                 std::to_string(found == steps.end() ? 0 : found->count) + " times, not " +
                 std::to_string(wanted));
    }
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

// Each step's time a package, averaged over the rounds.
void PrintSteps(const std::vector<Timing>& timings, int packages = kPackages) {
    std::printf("per package, by the updater's own counters (mean of %d runs):\n", kRounds);
    const std::vector<StepTime>& first = timings.front().steps;
    for (size_t i = 0; i < first.size(); ++i) {
        double seconds = 0;
        long long count = 0;
        for (const Timing& timing : timings) {
            seconds += timing.steps.at(i).seconds;
            count += timing.steps.at(i).count;
        }
        std::printf("  %-16s %8.3f ms  (%lld calls a run)\n", first[i].name.c_str(),
                    1000.0 * seconds / timings.size() / packages,
                    count / static_cast<long long>(timings.size()));
    }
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

// The file work that a package cannot avoid, each step as the updater does it
// (see install/CopyIntoPlace.cpp): write the member into the update folder,
// move the old file aside, copy the member under a temporary name beside the
// target, flush that copy, rename it into place with write-through, delete the
// aside and the member. No cabinet, no check, no journal, no log.
bool ProbePackage(const ProofProduct& product, const Download& download, int i) {
    const std::string member = product.Update() + PackageName(i) + ".dat";
    const std::string target = TargetOf(product, i);
    const std::string aside = target + "rename_file";
    const std::string temporary = product.Install() + "probe.tmp";
    const std::string& content = download.contents[i];
    {
        const CHandle file(CreateFileA(member.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file ||
            !::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written,
                         nullptr) ||
            written != content.size())
            return false;
    }
    if (!MoveFileExA(target.c_str(), aside.c_str(), 0) ||
        !CopyFileA(member.c_str(), temporary.c_str(), TRUE))
        return false;
    {
        const CHandle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !FlushFileBuffers(file.Get()))
            return false;
    }
    return MoveFileExA(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) &&
           DeleteFileA(aside.c_str()) && DeleteFileA(member.c_str());
}

// The probe for all the packages, from the old targets; it counts only when
// every target holds its new content and nothing of the probe is left.
Timing TimeFloorProbe(const ProofProduct& product, const Download& download) {
    PlaceDownload(product, download, false);
    Timing timing;
    const double start = Now();
    for (int i = 0; i < kPackages; ++i) {
        if (!ProbePackage(product, download, i))
            Fail("the floor probe failed at " + PackageName(i) + ": error " +
                 std::to_string(GetLastError()));
    }
    timing.seconds = Now() - start;
    ExpectTargets(product, download, true, "the floor probe");
    if (FileExists(product.Install() + "probe.tmp"))
        Fail("the floor probe left its temporary copy");
    return timing;
}

// --- one large dictionary ---------------------------------------------------

constexpr size_t kDictionarySize = 64 * 1024 * 1024;
constexpr char kDictionaryVersion[] = "english-64";

// Lower-case letters, blanks and line ends at random: text that MSZIP halves
// or so, as it does a real dictionary.
std::string DictionaryText() {
    std::mt19937 random(64);
    std::string text(kDictionarySize, ' ');
    for (char& c : text) {
        const unsigned roll = random() % 32;
        c = roll < 26 ? static_cast<char>('a' + roll) : (roll < 31 ? ' ' : '\n');
    }
    return text;
}

struct DictionaryDownload {
    std::string content;
    std::string cabinet;
    std::string manifest;
};

DictionaryDownload MakeDictionary(const ProofProduct& product) {
    DictionaryDownload download;
    download.content = DictionaryText();
    const std::string sources = product.Outside() + "dictionary\\";
    const std::string made = product.Outside() + "dictionary-made";
    if (!MakeFolders(sources) || !WriteFile(sources + "english.dict", download.content) ||
        !WriteFile(sources + "packages.ini", std::string("[english]\r\nfile=english.dict\r\n"
                                                         "type=1\r\nversion=") +
                                                 kDictionaryVersion + "\r\n"))
        Fail("cannot write the dictionary's sources");
    const std::string packer = ThisProgramFolder() + "StowlarkPack.exe";
    const Timing packing = TimeProcess(
        packer, "\"" + packer + "\" --quiet make \"" + sources + "packages.ini\" \"" + made + "\"",
        "");
    if (packing.exitCode != 0)
        Fail("StowlarkPack.exe ended with exit code " + std::to_string(packing.exitCode) +
             " on the dictionary");
    download.cabinet = ReadFileOr(made + "\\update\\" + kDictionaryVersion + ".cab", "");
    download.manifest = ReadFileOr(made + "\\updatef.conf", "");
    if (download.cabinet.empty() || download.manifest.empty())
        Fail("the packer made no cabinet or manifest for the dictionary");
    return download;
}

std::string DictionaryTarget(const ProofProduct& product) {
    return product.Dictionary() + "english.dict";
}

std::string DictionaryCabinet(const ProofProduct& product) {
    return product.Update() + kDictionaryVersion + ".cab";
}

void PlaceDictionary(const ProofProduct& product, const DictionaryDownload& download) {
    if (!MakeFolders(product.Dictionary()) || !WriteFile(DictionaryTarget(product), kOldContent) ||
        !WriteFile(DictionaryCabinet(product), download.cabinet))
        Fail("cannot place the dictionary's old file or its cabinet");
}

void ExpectDictionary(const ProofProduct& product, const DictionaryDownload& download,
                      const char* run) {
    if (ReadFileOr(DictionaryTarget(product)) != download.content)
        Fail(std::string(run) + ": the dictionary does not hold its new content");
}

Timing TimeDictionaryRun(const ProofProduct& product, const DictionaryDownload& download) {
    PlaceDictionary(product, download);
    if (!product.WriteManifest(download.manifest) ||
        !WriteFile(product.Install() + "direct.go", ""))
        Fail("cannot write the manifest or the start marker");
    const std::string program = product.Install() + "Stowlark.exe";
    const std::string stepTimes = StepTimesFile(product);
    DeleteFileA(stepTimes.c_str());
    Timing timing = TimeProcess(program, "\"" + program + "\" update", product.Outside());
    if (timing.exitCode != 0)
        Fail("the dictionary's run ended with exit code " + std::to_string(timing.exitCode));
    ExpectDictionary(product, download, "the dictionary's run");
    ExpectBookkeeping(product, "the dictionary's run");
    timing.steps = ReadStepTimes(stepTimes);
    return timing;
}

// What the system's tools do with the same cabinet: extrac32.exe /E into the
// update folder, then a copy into place and its flush.
Timing TimeDictionaryFloor(const ProofProduct& product, const DictionaryDownload& download) {
    PlaceDictionary(product, download);
    const std::string member = product.Update() + "english.dict";
    const std::string target = DictionaryTarget(product);
    const double start = Now();
    Timing timing = TimeProcess("",
                                "extrac32.exe /Y /E /L \"" + product.Update() + "\" \"" +
                                    DictionaryCabinet(product) + "\"",
                                product.Outside());
    if (timing.exitCode != 0)
        Fail("extrac32.exe ended with exit code " + std::to_string(timing.exitCode));
    if (!CopyFileA(member.c_str(), target.c_str(), FALSE))
        Fail("cannot copy the dictionary into place");
    {
        const CHandle file(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !FlushFileBuffers(file.Get()))
            Fail("cannot flush the dictionary");
    }
    timing.seconds = Now() - start;
    ExpectDictionary(product, download, "the dictionary's floor");
    DeleteFileA(member.c_str());
    DeleteFileA(DictionaryCabinet(product).c_str());
    return timing;
}

// 200 pauses of 50 ms as this machine's Wine gives them.
double TimePauses() {
    const double start = Now();
    for (int i = 0; i < kPackages; ++i)
        Sleep(50);
    return Now() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Run> std::vector<Timing> Rounds(Run run) {
    run(); // warm-up: the server, the page cache and the libraries
    std::vector<Timing> timings;
    for (int round = 0; round < kRounds; ++round)
        timings.push_back(run());
    return timings;
}

std::vector<double> SecondsOf(const std::vector<Timing>& timings) {
    std::vector<double> seconds;
    for (const Timing& timing : timings)
        seconds.push_back(timing.seconds);
    return seconds;
}

} // namespace

int main() {
    ProofProduct product;
    SetEnvironmentVariableA("STOWLARK_STEP_TIMES", StepTimesFile(product).c_str());
    const Download download = MakeDownload(product);
    const double pauses = TimePauses();

    const auto updater = Rounds([&] { return TimeUpdater(product, download, true); });
    ExpectPauses(updater, pauses);
    const auto empty = Rounds([&] { return TimeUpdater(product, download, false); });
    const auto peer = Rounds([&] { return TimePeer(product, download); });
    const auto probe = Rounds([&] { return TimeFloorProbe(product, download); });

    const double floor = kPackages * kPauseSeconds;
    const double run = Median(SecondsOf(updater));
    const double idle = Median(SecondsOf(empty));
    const double script = Median(SecondsOf(peer));
    const double unavoidable = Median(SecondsOf(probe));
    SIZE_T peak = 0;
    for (const Timing& timing : updater)
        peak = std::max(peak, timing.peakWorkingSet);

    std::printf("whole run, %d packages of %u KB (MSZIP), median of %d:\n", kPackages,
                static_cast<unsigned>(kMemberSize / 1024), kRounds);
    std::printf("  floor (%d x 50 ms of pauses)     %7.3f s\n", kPackages, floor);
    std::printf("  Stowlark.exe                     %7.3f s   %.3f x floor\n", run, run / floor);
    std::printf("  extrac32.exe script              %7.3f s   Stowlark is %.2f x its time\n",
                script, run / script);
    std::printf("where the time goes:\n");
    std::printf("  the 200 pauses as Wine gives them %7.3f s\n", pauses);
    std::printf("  a run with an empty manifest      %7.3f s (start, dialog, script, restart)\n",
                idle);
    std::printf("  the packages' own work            %7.3f s (%.1f ms a package)\n",
                run - idle - pauses, 1000.0 * (run - idle - pauses) / kPackages);
    std::printf("  the floor probe (the same files)  %7.3f s (%.1f ms a package)\n", unavoidable,
                1000.0 * unavoidable / kPackages);
    std::printf("  own work / floor probe            %7.2f x (target <= 1.5)\n",
                (run - idle - pauses) / unavoidable);
    PrintSteps(updater);
    std::printf("peak working set of Stowlark.exe    %7.1f MB\n",
                static_cast<double>(peak) / (1024.0 * 1024.0));

    const DictionaryDownload dictionary = MakeDictionary(product);
    const auto large = Rounds([&] { return TimeDictionaryRun(product, dictionary); });
    const auto largeFloor = Rounds([&] { return TimeDictionaryFloor(product, dictionary); });
    const double largeRun = Median(SecondsOf(large));
    const double largeTools = Median(SecondsOf(largeFloor));
    SIZE_T largePeak = 0;
    for (const Timing& timing : large)
        largePeak = std::max(largePeak, timing.peakWorkingSet);
    std::printf("one %u MB dictionary (text, %.1f MB cabinet), whole run, median of %d:\n",
                static_cast<unsigned>(kDictionarySize >> 20),
                static_cast<double>(dictionary.cabinet.size()) / (1024.0 * 1024.0), kRounds);
    std::printf("  Stowlark.exe                     %7.3f s   %.2f x its floor\n", largeRun,
                largeRun / largeTools);
    std::printf("  floor: extrac32 /E, copy, flush  %7.3f s (target: Stowlark <= 1.0 x)\n",
                largeTools);
    PrintSteps(large, 1);
    std::printf("peak working set of Stowlark.exe    %7.1f MB\n",
                static_cast<double>(largePeak) / (1024.0 * 1024.0));
    return 0;
}
