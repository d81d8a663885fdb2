#pragma once

// What the whole-run benchmark measures of a process, and the functions that
// turn its rounds into figures. Any run that falls short stops the benchmark
// through Fail, so no figure comes from a run that did less work.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace run_bench {

constexpr int kRounds = 5;

// A step as the updater (STOWLARK_STEP_TIMES) or the floor probe counts it: how
// often it ran and its time in all.
struct StepTime {
    std::string name;
    long long count = 0;
    double seconds = 0;
};

struct Timing {
    double seconds = 0; // the process, from its start to its exit
    SIZE_T peakWorkingSet = 0;
    DWORD exitCode = 0;
    std::vector<StepTime> steps;
};

// Thrown by Fail and caught in main, so that the product's test folders are
// removed on the way out.
class BenchmarkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what);

// Runs a command line to its end, sampling the child's peak working set while
// it runs. An empty program lets the system search the command's first word.
Timing TimeProcess(const std::string& program, std::string commandLine, const std::string& folder);

// The "name count microseconds" lines of a step-times file.
std::vector<StepTime> ReadStepTimes(const std::string& path);
// The step's entry; a missing one stops the benchmark.
const StepTime& StepNamed(const std::vector<StepTime>& steps, const std::string& name);
// Each named step ran `count` times, or the run did less work.
void ExpectStepCounts(const std::vector<StepTime>& steps, const std::vector<std::string>& names,
                      long long count, const std::string& run);

// Each step's time divided by `units` (the packages of a run), averaged over
// the rounds, in milliseconds.
void PrintSteps(const std::vector<Timing>& timings, int units);

double Median(std::vector<double> values);
std::vector<double> SecondsOf(const std::vector<Timing>& timings);
// The step's time in each round.
std::vector<double> StepSecondsOf(const std::vector<Timing>& timings, const std::string& name);
SIZE_T PeakOf(const std::vector<Timing>& timings);
double Megabytes(SIZE_T bytes);

// One warm-up run (the server, the page cache and the libraries), then kRounds
// counted ones.
template <typename Run> std::vector<Timing> Rounds(Run run) {
    run();
    std::vector<Timing> timings;
    for (int round = 0; round < kRounds; ++round)
        timings.push_back(run());
    return timings;
}

// A 64-bit FNV-1a hash of the file's bytes through one handle, and its size;
// false when it cannot be read.
bool HashFile(const std::string& path, unsigned long long* hash, unsigned long long* size);
unsigned long long HashBytes(const std::string& bytes);

} // namespace run_bench
