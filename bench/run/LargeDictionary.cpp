/*
 * Compares the time the updater takes to install one large dictionary with the time the bare
 * system tools take for the same work. The text is generated and packed once; every measured run
 * then starts from the same old target and cabinet, and the file it leaves is checked by size and
 * hash before its time is returned. The floor adds the run of extrac32.exe to the file work of the
 * floor probe. Two smaller measurements, an updater run without packages and an extraction of a
 * tiny cabinet, give the fixed costs that the report subtracts. Any failed check ends in Fail.
 */
#include "bench/run/LargeDictionary.h"

#include "bench/run/ProbeRun.h"
#include "bench/run/RunTiming.h"
#include "tests/proof/ProofCabinets.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace proof;
using namespace testing_support;

namespace run_bench {

namespace {

constexpr std::size_t kDictionarySize = 64u * 1024 * 1024;
// Serves as section name, version and cabinet name alike, so the cabinet is looked for as
// dict.cab.
constexpr char kPackage[] = "dict";
constexpr char kFileName[] = "large.dic";
// Differs from the generated text, so a run that leaves the target alone cannot pass
// ExpectDictionary, and TimeEmptyRun can tell that nothing was installed.
constexpr char kOldContent[] = "the old dictionary\n";

// A linear congruential generator: the text depends on nothing but the seed.
class CWordDice {
public:
    // Returns the upper 16 bits of the state, 0 to 65535, because the low bits of such a generator
    // repeat after short periods. From state 1 the first state is 1103527590 and the result 16838.
    unsigned Next() {
        m_state = m_state * 1103515245u + 12345u;
        return m_state >> 16;
    }

private:
    std::uint32_t m_state = 1;
};

// Builds words of one to four consonant-vowel pairs with a closing consonant about half the time,
// so two to nine letters; duplicates can occur. The first throw, 16838 % 4 = 2, gives the first
// word three syllables. The dice come by reference, so the caller's later throws go on from where
// the words ended.
std::vector<std::string> MadeUpWords(CWordDice& dice, std::size_t count) {
    static const char consonants[] = "bcdfghjklmnprstvwz";
    static const char vowels[] = "aeiou";
    std::vector<std::string> words(count);
    for (std::string& word : words) {
        const unsigned syllables = 1 + dice.Next() % 4;
        for (unsigned i = 0; i < syllables; ++i) {
            // The array's size counts its ending NUL; without the - 1 a NUL byte could get into a
            // word.
            word += consonants[dice.Next() % (sizeof(consonants) - 1)];
            word += vowels[dice.Next() % (sizeof(vowels) - 1)];
        }
        if (dice.Next() % 2 != 0)
            word += consonants[dice.Next() % (sizeof(consonants) - 1)];
    }
    return words;
}

// The packed cabinet and manifest stay in memory to be written again for each run. Of the unpacked
// text only size and hash are kept, which is all that ExpectDictionary compares.
struct LargeDownload {
    std::string cabinet;
    std::string manifest;
    unsigned long long size = 0;
    unsigned long long hash = 0;
};

std::string Target(const ProofProduct& product) {
    return product.Install() + kFileName;
}

// The unpacked file's place in the update folder, where extrac32.exe is told to put it and from
// where the probe copies it. File names are appended directly, so the folder path has to end in a
// backslash.
std::string Member(const ProofProduct& product) {
    return product.Update() + kFileName;
}

std::string CabinetPath(const ProofProduct& product) {
    return product.Update() + kPackage + ".cab";
}

// Packed as a publisher packs it, by StowlarkPack.exe.
LargeDownload MakeLargeDownload(const ProofProduct& product) {
    const std::string sources = product.Outside() + "large-sources\\";
    const std::string made = product.Outside() + "large-made";
    LargeDownload download;
    {
        // The 64 MB string lives only in this block and is freed before the packer starts.
        const std::string text = DictionaryText(kDictionarySize);
        download.size = text.size();
        download.hash = HashBytes(text);
        if (!MakeFolders(sources) || !WriteFile(sources + kFileName, text))
            Fail("cannot write the dictionary into " + sources);
    }
    // Comes out as [dict], file=large.dic, type=0, version=dict, one per line with CRLF ends.
    const std::string list = std::string("[") + kPackage + "]\r\nfile=" + kFileName +
                             "\r\ntype=0\r\nversion=" + kPackage + "\r\n";
    if (!WriteFile(sources + "packages.ini", list))
        Fail("cannot write the package list of the dictionary");
    const std::string packer = ThisProgramFolder() + "StowlarkPack.exe";
    const Timing packing = TimeProcess(
        packer, "\"" + packer + "\" --quiet make \"" + sources + "packages.ini\" \"" + made + "\"",
        "");
    if (packing.exitCode != 0)
        Fail("StowlarkPack.exe ended with exit code " + std::to_string(packing.exitCode) +
             " on the dictionary");
    download.cabinet = ReadFileOr(made + "\\update\\" + kPackage + ".cab", "");
    download.manifest = ReadFileOr(made + "\\updatef.conf", "");
    if (download.cabinet.empty() || download.manifest.empty())
        Fail("the packer made no cabinet or no manifest for the dictionary");
    return download;
}

// Restores the starting state before each run and outside its timed part. The run before has put
// the new dictionary at the target and its cabinet is gone, so without this a second round would
// have nothing to install.
void PlaceDownload(const ProofProduct& product, const LargeDownload& download) {
    if (!WriteFile(Target(product), kOldContent) ||
        !WriteFile(CabinetPath(product), download.cabinet))
        Fail("cannot place the old dictionary or its cabinet");
}

void ExpectDictionary(const std::string& path, const LargeDownload& download,
                      const std::string& run) {
    unsigned long long hash = 0;
    unsigned long long size = 0;
    if (!HashFile(path, &hash, &size))
        Fail(run + ": cannot read " + path);
    if (size != download.size || hash != download.hash)
        Fail(run + ": " + path + " does not hold the new dictionary (" + std::to_string(size) +
             " bytes)");
}

// Times one complete install. The checks after the process ends matter as much as its exit code:
// they keep a run that skipped part of the work from counting as a fast one.
Timing TimeUpdater(const ProofProduct& product, const LargeDownload& download,
                   const std::string& stepTimes) {
    const char* run = "the updater with the dictionary";
    PlaceDownload(product, download);
    if (!product.WriteManifest(download.manifest) ||
        !WriteFile(product.Install() + "direct.go", ""))
        Fail("cannot write the manifest or the start marker");
    const std::string program = product.Install() + "Stowlark.exe";
    // Removes the times of an earlier round, so that they cannot be read as this run's. The result
    // is ignored because in the first round there may be no such file.
    DeleteFileA(stepTimes.c_str());
    Timing timing = TimeProcess(program, "\"" + program + "\" update", product.Outside());
    if (timing.exitCode != 0)
        Fail(std::string(run) + " ended with exit code " + std::to_string(timing.exitCode));
    // The marker written above has to be gone after the run; if it is still there, the time is not
    // that of an install.
    if (FileExists(product.Install() + "direct.go"))
        Fail(std::string(run) + " did not pass its start gate");
    if (FileExists(CabinetPath(product)))
        Fail(std::string(run) + " left its cabinet");
    ExpectDictionary(Target(product), download, run);
    ExpectNoLeftovers({Member(product)}, product.Install(), run);
    timing.steps = ReadStepTimes(stepTimes);
    // With one package each of these steps must be counted once, and the aside step below twice;
    // other counts would mean that the times cover different work.
    ExpectStepCounts(timing.steps,
                     {"extraction", "copy", "flush", "rename", "log-line", "progress", "pause",
                      "member-cleanup"},
                     1, run);
    ExpectStepCounts(timing.steps, {"aside"}, 2, run);
    return timing;
}

// The system's extractor, started as a process as the updater is, then the
// file work of the install by the probe (its own start not counted).
Timing TimeFloor(const ProofProduct& product, const LargeDownload& download) {
    const char* run = "the dictionary's floor";
    PlaceDownload(product, download);
    std::string folder = product.Update();
    folder.pop_back(); // a quoted argument that ends in a backslash escapes its quote
    const Timing extraction =
        TimeProcess("", "extrac32.exe /E /Y /L \"" + folder + "\" \"" + CabinetPath(product) + "\"",
                    product.Outside());
    if (extraction.exitCode != 0)
        Fail("extrac32.exe ended with exit code " + std::to_string(extraction.exitCode));
    // Checked before the probe runs, because the probe deletes the member as its last step.
    ExpectDictionary(Member(product), download, "extrac32.exe");
    // The empty third field is the content: the probe then writes no member but uses the one
    // extrac32.exe left, so unpacking is not counted twice.
    const Timing install =
        RunFloorProbe({{Member(product), Target(product), ""}}, product.Outside());
    ExpectDictionary(Target(product), download, run);
    ExpectNoLeftovers({Member(product)}, product.Install(), run);
    // The probe deletes the member but not the cabinet. Deleting it here, after both timings, adds
    // nothing to the floor.
    if (!DeleteFileA(CabinetPath(product).c_str()))
        Fail("cannot delete the dictionary's cabinet");
    Timing floor;
    // The probe's total covers its loop over the packages, not the reading of its list. The peak
    // working set is that of extrac32.exe alone.
    floor.seconds = extraction.seconds + StepNamed(install.steps, "total").seconds;
    floor.peakWorkingSet = extraction.peakWorkingSet;
    floor.steps.push_back({"extrac32.exe", 1, extraction.seconds});
    floor.steps.insert(floor.steps.end(), install.steps.begin(), install.steps.end());
    return floor;
}

// What neither side can do without: the updater's run with an empty manifest
// (its start, dialog, script and the restart of the product) ...
Timing TimeEmptyRun(const ProofProduct& product) {
    const char* run = "the updater without packages";
    // PlaceDownload is not used here, as this run needs the old target but no cabinet.
    if (!WriteFile(Target(product), kOldContent) || !product.WriteManifest("") ||
        !WriteFile(product.Install() + "direct.go", ""))
        Fail("cannot write the old dictionary, the manifest or the start marker");
    const std::string program = product.Install() + "Stowlark.exe";
    const Timing timing = TimeProcess(program, "\"" + program + "\" update", product.Outside());
    if (timing.exitCode != 0)
        Fail(std::string(run) + " ended with exit code " + std::to_string(timing.exitCode));
    if (FileExists(product.Install() + "direct.go"))
        Fail(std::string(run) + " did not pass its start gate");
    if (ReadFileOr(Target(product)) != kOldContent)
        Fail(std::string(run) + " changed " + Target(product));
    return timing;
}

// ... and the system extractor's start, on a cabinet of one small member.
Timing TimeExtractorStart(const ProofProduct& product) {
    const std::string content = "a small member\r\n";
    const std::string cabinet = product.Update() + "small.cab";
    const std::string member = product.Update() + "small.txt";
    // Qualified because the Member function of this file hides the one from the test support.
    if (!WriteFile(cabinet, CabinetBytes({testing_support::Member("small.txt", content)})))
        Fail("cannot write " + cabinet);
    std::string folder = product.Update();
    folder.pop_back();
    const Timing timing = TimeProcess(
        "", "extrac32.exe /E /Y /L \"" + folder + "\" \"" + cabinet + "\"", product.Outside());
    if (timing.exitCode != 0 || ReadFileOr(member) != content)
        Fail("extrac32.exe did not extract " + cabinet);
    if (!DeleteFileA(member.c_str()) || !DeleteFileA(cabinet.c_str()))
        Fail("cannot delete " + cabinet + " or its member");
    return timing;
}

} // namespace

// Each line is a headword, a tab and a definition of 4 to 15 words ending in a full stop and CRLF.
// The dice start afresh in each call, so the same size gives the same bytes.
std::string DictionaryText(std::size_t size) {
    CWordDice dice;
    // 65536 is also the number of values Next can return, so each word in the list can be picked.
    const std::vector<std::string> words = MadeUpWords(dice, 65536);
    std::string text;
    // The longest line has 162 bytes: 9 for the headword, 1 tab, 15 words of 9, 14 spaces and 3 at
    // the end. The loop therefore passes size by at most 161 bytes, and the spare 256 avoid a
    // reallocation.
    text.reserve(size + 256);
    while (text.size() < size) {
        text += words[dice.Next() % words.size()];
        text += '\t';
        const unsigned definition = 4 + dice.Next() % 12;
        for (unsigned i = 0; i < definition; ++i) {
            if (i != 0)
                text += ' ';
            text += words[dice.Next() % words.size()];
        }
        text += ".\r\n";
    }
    // Cuts the text to the exact size, which can leave the last line unfinished.
    text.resize(size);
    return text;
}

void RunLargeDictionary(const ProofProduct& product) {
    const LargeDownload download = MakeLargeDownload(product);
    const std::string stepTimes = product.Outside() + "dictionary-step-times.txt";
    // Set in this process for the updater to inherit. It stays set during the empty runs as well,
    // whose step times are not read.
    SetEnvironmentVariableA("STOWLARK_STEP_TIMES", stepTimes.c_str());
    const auto updater = Rounds([&] { return TimeUpdater(product, download, stepTimes); });
    const auto floor = Rounds([&] { return TimeFloor(product, download); });

    const auto empty = Rounds([&] { return TimeEmptyRun(product); });
    const auto start = Rounds([&] { return TimeExtractorStart(product); });

    // Each median is taken over its own series, so the differences printed below are differences
    // of medians, not medians of per-round differences.
    const double run = Median(SecondsOf(updater));
    const double tools = Median(SecondsOf(floor));
    const double idle = Median(SecondsOf(empty));
    const double started = Median(SecondsOf(start));
    const double pause = Median(StepSecondsOf(updater, "pause"));
    std::printf(
        "one dictionary of %.0f MB (word-like text, a %.1f MB MSZIP cabinet), median of %d:\n",
        Megabytes(static_cast<SIZE_T>(download.size)), Megabytes(download.cabinet.size()), kRounds);
    std::printf("  Stowlark.exe, whole run           %7.3f s   %.3f x its floor (target <= 1.0)\n",
                run, run / tools);
    std::printf("  floor: extrac32.exe, copy, flush  %7.3f s   (extrac32.exe %.3f s)\n", tools,
                Median(StepSecondsOf(floor, "extrac32.exe")));
    std::printf("where the time goes:\n");
    std::printf("  Stowlark.exe, empty manifest      %7.3f s   (start, dialog, script, restart)\n",
                idle);
    std::printf("  extrac32.exe, one small member    %7.3f s   (its start)\n", started);
    // Takes the fixed costs off both sides. For example, a run of 3.0 s with 1.0 s idle and 0.5 s
    // pause leaves 1.5 s; a floor of 2.0 s with a start of 0.5 s also leaves 1.5 s, so the ratio
    // is 1.000, though the whole run is 1.500 x its floor.
    std::printf("  the run less these and its pause  %7.3f s   %.3f x the floor less its start\n",
                run - idle - pause, (run - idle - pause) / (tools - started));
    std::printf("the updater's steps (mean of %d runs):\n", kRounds);
    PrintSteps(updater, 1);
    std::printf("the floor's steps (mean of %d runs):\n", kRounds);
    PrintSteps(floor, 1);
    std::printf("peak working set: Stowlark.exe %.1f MB, extrac32.exe %.1f MB\n",
                Megabytes(PeakOf(updater)), Megabytes(PeakOf(floor)));
}

} // namespace run_bench
