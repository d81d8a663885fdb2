#include "platform/StepClock.h"

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr int kSteps = static_cast<int>(RunStep::Count);

// Steps of the worker thread, read once the run's work is done.
std::atomic<long long> g_ticks[kSteps];
std::atomic<long long> g_counts[kSteps];

const char* const kStepNames[kSteps] = {
    "package-checks", "extraction", "room-check", "member-open", "member-close",
    "aside",          "copy",       "flush",      "rename",      "journal",
    "member-cleanup", "log-line",   "progress",   "pause",
};

long long Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

} // namespace

CStepTimer::CStepTimer(RunStep step) : m_step(step), m_start(Ticks()) {}

CStepTimer::~CStepTimer() {
    const int index = static_cast<int>(m_step);
    g_ticks[index] += Ticks() - m_start;
    ++g_counts[index];
}

void WriteStepTimes() {
    char path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("STOWLARK_STEP_TIMES", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const CStdioFile file(std::fopen(path, "wb"));
    if (!file)
        return;
    for (int i = 0; i < kSteps; ++i) {
        // Multiplying first keeps short times: at 10,000,000 ticks a second, 25 ticks give 2
        // microseconds, where dividing first would give 0.
        const long long micros = g_ticks[i] * 1000000 / frequency.QuadPart;
        std::fprintf(file.Get(), "%s %lld %lld\n", kStepNames[i], g_counts[i].load(), micros);
    }
}
