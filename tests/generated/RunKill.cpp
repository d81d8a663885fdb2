#include "tests/generated/RunKill.h"

#include "tests/generated/CaseRandom.h"
#include "tests/support/TestFiles.h"

#include "ini/ox_inifile.h"

#include <algorithm>

using namespace testing_support;

namespace generated {

namespace {

constexpr DWORD kRunTimeoutMs = 180000;
constexpr DWORD kKillExitCode = 137;

size_t LogLines(const std::string& path) {
    const std::string log = ReadFileOr(path, "");
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

bool ListWrittenInPlace(const KillPlan& plan, const proof::ProofProduct& product) {
    return plan.atListWrittenInPlace &&
           FileExists(ox_inifile::pending_path_for(product.ConflictList()));
}

bool KillIsDue(const KillPlan& plan, const proof::ProofProduct& product, ULONGLONG start) {
    if (plan.atListWrittenInPlace && plan.listHeld)
        return ListWrittenInPlace(plan, product);
    if (plan.atLogLine > 0)
        return LogLines(product.RunLog()) >= plan.atLogLine;
    return GetTickCount64() - start >= plan.afterMs;
}

} // namespace

KillPlan PlanKill(std::uint64_t seed, size_t packages) {
    CaseRandom random(seed ^ 0x6B696C6C72657275ULL);
    KillPlan plan;
    // One seed in eight runs to its end: the rerun of a whole run is the
    // repeat that a kill right after the commit point leaves.
    plan.kill = !random.Chance(12);
    if (random.Chance(50))
        plan.afterMs = static_cast<DWORD>(random.Below(2500));
    else
        // The run start, one line per package, and the lines of the end.
        plan.atLogLine = 1 + static_cast<size_t>(random.Below(packages + 4));
    // Drawn last, so the draws above stay what they were for every seed.
    plan.programLeftStarting = plan.kill && random.Chance(25);
    plan.atListWrittenInPlace = plan.kill && KillMeetsTheListWrittenInPlace(seed);
    return plan;
}

bool KillMeetsTheListWrittenInPlace(std::uint64_t seed) {
    return CaseRandom(seed ^ 0x6C6973746B696C6CULL).Chance(25);
}

std::string DescribeKill(const KillPlan& plan) {
    if (!plan.kill)
        return "not killed";
    const std::string starting =
        plan.programLeftStarting ? ", a program package left in its start" : "";
    if (plan.atListWrittenInPlace && plan.listHeld)
        return "killed once the conflict list is written over in place" + starting;
    if (plan.atLogLine > 0)
        return "killed once the run log holds " + std::to_string(plan.atLogLine) + " lines" +
               starting;
    return "killed " + std::to_string(plan.afterMs) + " ms after the start" + starting;
}

KilledRun RunAndKill(const proof::ProofProduct& product, const KillPlan& plan) {
    KilledRun run;
    const CHandle process = product.StartUpdater();
    run.started = static_cast<bool>(process);
    if (!process)
        return run;
    const ULONGLONG start = GetTickCount64();
    while (WaitForSingleObject(process.Get(), 1) == WAIT_TIMEOUT) {
        if (plan.kill && KillIsDue(plan, product, start)) {
            run.killed = TerminateProcess(process.Get(), kKillExitCode) != FALSE;
            WaitForSingleObject(process.Get(), 5000);
            run.listLeftHalfWritten = ListWrittenInPlace(plan, product);
            break;
        }
        if (GetTickCount64() - start > kRunTimeoutMs) {
            TerminateProcess(process.Get(), 99);
            break;
        }
    }
    WaitForSingleObject(process.Get(), 5000);
    GetExitCodeProcess(process.Get(), &run.exitCode);
    // A kill that came after the run's own end killed nothing.
    run.killed = run.killed && run.exitCode == kKillExitCode;
    return run;
}

} // namespace generated
