#include "bench/run/RunTiming.h"

#include "bench/BenchClock.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace run_bench {

void Fail(const std::string& what) {
    throw BenchmarkFailure(what);
}

// Wine answers for a process's memory only while it exists, so the peak is
// sampled while it runs.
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

std::vector<StepTime> ReadStepTimes(const std::string& path) {
    std::string text;
    if (!testing_support::ReadFile(path, &text))
        Fail("no step times were written to " + path);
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

const StepTime& StepNamed(const std::vector<StepTime>& steps, const std::string& name) {
    const auto found = std::find_if(steps.begin(), steps.end(),
                                    [&](const StepTime& step) { return step.name == name; });
    if (found == steps.end())
        Fail("the step times name no step " + name);
    return *found;
}

void ExpectStepCounts(const std::vector<StepTime>& steps, const std::vector<std::string>& names,
                      long long count, const std::string& run) {
    for (const std::string& name : names) {
        const long long counted = StepNamed(steps, name).count;
        if (counted != count)
            Fail(run + ": the step times count the step " + name + " " + std::to_string(counted) +
                 " times, not " + std::to_string(count));
    }
}

void PrintSteps(const std::vector<Timing>& timings, int units) {
    const std::vector<StepTime>& first = timings.front().steps;
    for (size_t i = 0; i < first.size(); ++i) {
        double seconds = 0;
        long long count = 0;
        for (const Timing& timing : timings) {
            seconds += timing.steps.at(i).seconds;
            count += timing.steps.at(i).count;
        }
        std::printf("  %-16s %8.3f ms  (%lld calls a run)\n", first[i].name.c_str(),
                    1000.0 * seconds / timings.size() / units,
                    count / static_cast<long long>(timings.size()));
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<double> SecondsOf(const std::vector<Timing>& timings) {
    std::vector<double> seconds;
    for (const Timing& timing : timings)
        seconds.push_back(timing.seconds);
    return seconds;
}

std::vector<double> StepSecondsOf(const std::vector<Timing>& timings, const std::string& name) {
    std::vector<double> seconds;
    for (const Timing& timing : timings)
        seconds.push_back(StepNamed(timing.steps, name).seconds);
    return seconds;
}

SIZE_T PeakOf(const std::vector<Timing>& timings) {
    SIZE_T peak = 0;
    for (const Timing& timing : timings)
        peak = std::max(peak, timing.peakWorkingSet);
    return peak;
}

double Megabytes(SIZE_T bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

namespace {

constexpr unsigned long long kFnvOffset = 14695981039346656037ull;
constexpr unsigned long long kFnvPrime = 1099511628211ull;

unsigned long long Hashed(unsigned long long hash, const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * kFnvPrime;
    return hash;
}

} // namespace

unsigned long long HashBytes(const std::string& bytes) {
    return Hashed(kFnvOffset, bytes.data(), bytes.size());
}

bool HashFile(const std::string& path, unsigned long long* hash, unsigned long long* size) {
    const CHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return false;
    std::string piece(1 << 20, '\0');
    *hash = kFnvOffset;
    *size = 0;
    for (;;) {
        DWORD done = 0;
        if (!ReadFile(file.Get(), &piece[0], static_cast<DWORD>(piece.size()), &done, nullptr))
            return false;
        if (done == 0)
            return true;
        *hash = Hashed(*hash, piece.data(), done);
        *size += done;
    }
}

} // namespace run_bench
