// Times StowlarkPack.exe make against Wine's cabarc.exe -m mszip making the
// same cabinets (one per file, each holding the file under its own name): 200
// files of 50 KB and one of 64 MB, every tool started as a process under one
// warm Wine server, rounds interleaved, median of 5. A run counts only when
// its tool ended with exit code 0 and every cabinet it made gives back its
// file byte for byte through the product's extractor; any other run stops the
// benchmark with an error. Prints the times, the compressed sizes, and where
// the packer's time goes.
#include "install/Cabinet.h"
#include "bench/BenchClock.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

constexpr int kSmallFiles = 200;
constexpr size_t kSmallSize = 50 * 1024;
constexpr size_t kLargeSize = 64 * 1024 * 1024;
constexpr int kRounds = 5;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "pack benchmark: %s\n", what.c_str());
    std::exit(1);
}

// Seconds from the start of the command line to the end of its process.
double TimeCommand(std::string commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    const double start = Now();
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        Fail("cannot start " + commandLine);
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    const double seconds = Now() - start;
    DWORD exitCode = 1;
    GetExitCodeProcess(process.Get(), &exitCode);
    if (exitCode != 0)
        Fail(commandLine + " ended with exit code " + std::to_string(exitCode));
    return seconds;
}

// Text of words, compressible as documents and dictionary data are.
std::string WordText(size_t size, unsigned seed) {
    static const char* const kWords[] = {"quill", "mark",  "lexicon", "entry", "sense",
                                         "gloss", "usage", "stem",    "root",  "verb",
                                         "noun",  "the",   "of",      "and",   "a"};
    std::string text;
    text.reserve(size + 16);
    unsigned state = seed * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += kWords[(state >> 16) % 15];
        text += (state >> 8) % 11 == 0 ? "\r\n" : " ";
        if ((state >> 4) % 7 == 0)
            text += std::to_string(state % 100000);
    }
    text.resize(size);
    return text;
}

struct Job {
    const char* what;
    std::vector<std::string> names; // the files, in the sources folder
};

struct Figures {
    std::vector<double> seconds;
    long long compressed = 0;
};

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string Bare(const std::string& folder) {
    return folder.substr(0, folder.size() - 1);
}

// Every cabinet gives back its file, and nothing else, through the extractor.
long long CheckCabinets(const Job& job, const std::string& sources, const std::string& cabinets,
                        const std::string& scratch, const char* tool) {
    long long compressed = 0;
    for (const std::string& name : job.names) {
        const std::string cabinet = cabinets + name + ".cab";
        RemoveTree(Bare(scratch));
        MakeFolders(scratch);
        CCabinet extractor;
        if (!extractor.Extract(cabinet.c_str(), scratch.c_str()) ||
            extractor.WrittenEntries() != std::set<std::string>{name})
            Fail(std::string(tool) + " made " + cabinet + ", which does not hold " + name);
        if (ReadFileOr(scratch + name) != ReadFileOr(sources + name))
            Fail(std::string(tool) + " made " + cabinet + ", which gives back other bytes");
        std::string bytes;
        ReadFile(cabinet, &bytes);
        compressed += static_cast<long long>(bytes.size());
    }
    return compressed;
}

class Bench {
public:
    Bench() : m_sources(m_work / "sources\\"), m_scratch(m_work / "scratch\\") {
        MakeFolders(m_sources);
        for (int i = 0; i < kSmallFiles; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "p%03d.dat", i);
            m_small.names.push_back(name);
            if (!WriteFile(m_sources + name, WordText(kSmallSize, static_cast<unsigned>(i))))
                Fail("cannot write the sources");
        }
        m_large.names.push_back("large.dat");
        if (!WriteFile(m_sources + "large.dat", WordText(kLargeSize, 9999)))
            Fail("cannot write the large source");
        WriteList(m_small);
        WriteList(m_large);
    }

    void Round(const Job& job, Figures& packer, Figures& cabarc) {
        const std::string made = m_work / "made";
        RemoveTree(made);
        packer.seconds.push_back(TimeCommand(Quoted(m_packer) + " --quiet make " +
                                             Quoted(ListOf(job)) + " " + Quoted(made)));
        packer.compressed =
            CheckCabinets(job, m_sources, made + "\\update\\", m_scratch, "StowlarkPack.exe");

        const std::string out = m_work / "cabarc\\";
        RemoveTree(Bare(out));
        MakeFolders(out);
        double seconds = 0;
        for (const std::string& name : job.names)
            seconds += TimeCommand("cabarc.exe -m mszip n " + Quoted(out + name + ".cab") + " " +
                                   Quoted(m_sources + name));
        cabarc.seconds.push_back(seconds);
        cabarc.compressed = CheckCabinets(job, m_sources, out, m_scratch, "cabarc.exe");
    }

    // The packer's parts: starting a process, and reading the made update
    // back as `check` does (the round trip's share of a make).
    double StartSeconds() { return TimeCommand(Quoted(m_packer) + " --version"); }
    double CheckSeconds(const Job& job) {
        const std::string made = m_work / "made";
        RemoveTree(made);
        TimeCommand(Quoted(m_packer) + " --quiet make " + Quoted(ListOf(job)) + " " + Quoted(made));
        return TimeCommand(Quoted(m_packer) + " --quiet check " + Quoted(made));
    }

    Job m_small{"200 files of 50 KB", {}};
    Job m_large{"1 file of 64 MB", {}};

private:
    std::string ListOf(const Job& job) const {
        return m_sources + (job.names.size() == 1 ? "large.ini" : "small.ini");
    }

    void WriteList(const Job& job) {
        std::string list;
        for (const std::string& name : job.names)
            list += "[" + name + "]\r\nfile=" + name + "\r\ntype=0\r\nversion=" + name + "\r\n";
        if (!WriteFile(ListOf(job), list))
            Fail("cannot write the package list");
    }

    TempFolder m_work{"packbench"};
    std::string m_sources;
    std::string m_scratch;
    const std::string m_packer = ThisProgramFolder() + "StowlarkPack.exe";
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const Job& job, const Figures& packer, const Figures& cabarc) {
    const double ours = Median(packer.seconds);
    const double theirs = Median(cabarc.seconds);
    std::printf("%-20s StowlarkPack %8.3f s %11lld bytes | cabarc %8.3f s %11lld bytes | "
                "time %.2f x, size %.4f x\n",
                job.what, ours, packer.compressed, theirs, cabarc.compressed, ours / theirs,
                static_cast<double>(packer.compressed) / static_cast<double>(cabarc.compressed));
}

} // namespace

int main() {
    Bench bench;
    Figures packerSmall, cabarcSmall, packerLarge, cabarcLarge;
    bench.Round(bench.m_small, packerSmall, cabarcSmall); // warm-up: server, cache, libraries
    packerSmall = cabarcSmall = Figures{};
    for (int round = 0; round < kRounds; ++round) {
        bench.Round(bench.m_small, packerSmall, cabarcSmall);
        bench.Round(bench.m_large, packerLarge, cabarcLarge);
    }
    std::printf("making one MSZIP cabinet per file, median of %d, every cabinet checked:\n",
                kRounds);
    Report(bench.m_small, packerSmall, cabarcSmall);
    Report(bench.m_large, packerLarge, cabarcLarge);
    Figures packerAll, cabarcAll;
    for (int round = 0; round < kRounds; ++round) {
        packerAll.seconds.push_back(packerSmall.seconds[round] + packerLarge.seconds[round]);
        cabarcAll.seconds.push_back(cabarcSmall.seconds[round] + cabarcLarge.seconds[round]);
    }
    packerAll.compressed = packerSmall.compressed + packerLarge.compressed;
    cabarcAll.compressed = cabarcSmall.compressed + cabarcLarge.compressed;
    Report(Job{"both", {}}, packerAll, cabarcAll);
    std::printf("where StowlarkPack's time goes:\n");
    std::printf("  starting the process (--version)          %7.3f s\n", bench.StartSeconds());
    std::printf("  read-back of the 200 (check of the made)  %7.3f s\n",
                bench.CheckSeconds(bench.m_small));
    std::printf("  read-back of the large one                %7.3f s\n",
                bench.CheckSeconds(bench.m_large));
    return 0;
}
