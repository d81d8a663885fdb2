/*
 * Writes the packages as a tab-separated list, runs the probe on it as a child process and reads
 * back the step times it leaves in a second file. A run counts only after its exit code and its
 * step counts pass. The leftover check is separate, for callers to use once a run has ended.
 */
#include "bench/run/ProbeRun.h"

#include "tests/support/TestFiles.h"

#include <windows.h>

using namespace testing_support;

namespace run_bench {

Timing RunFloorProbe(const std::vector<ProbePackage>& packages, const std::string& folder) {
    // The names are appended directly, so `folder` must end with a separator.
    const std::string list = folder + "probe-list.txt";
    const std::string times = folder + "probe-times.txt";
    std::string lines;
    bool writes = false;
    for (const ProbePackage& package : packages) {
        lines += package.member + "\t" + package.target +
                 (package.content.empty() ? "" : "\t" + package.content) + "\r\n";
        // One package with content is enough to expect "write-member", which is then checked
        // against the size of the whole list.
        writes = writes || !package.content.empty();
    }
    if (!WriteFile(list, lines))
        Fail("cannot write " + list);
    // Without this, times from an earlier round could be read as this run's. The result is ignored
    // because the first round has no such file.
    DeleteFileA(times.c_str());
    const std::string probe = ThisProgramFolder() + "FloorProbe.exe";
    Timing timing =
        TimeProcess(probe, "\"" + probe + "\" \"" + list + "\" \"" + times + "\"", folder);
    if (timing.exitCode != 0)
        Fail("the floor probe ended with exit code " + std::to_string(timing.exitCode));
    timing.steps = ReadStepTimes(times);
    std::vector<std::string> steps = {"aside",  "copy",         "flush",
                                      "rename", "delete-aside", "delete-member"};
    if (writes)
        steps.push_back("write-member");
    ExpectStepCounts(timing.steps, steps, static_cast<long long>(packages.size()),
                     "the floor probe");
    return timing;
}

void ExpectNoLeftovers(const std::vector<std::string>& members, const std::string& install,
                       const std::string& run) {
    for (const std::string& member : members) {
        if (FileExists(member))
            Fail(run + " left the member " + member);
    }
    for (const std::string& name : ListFolder(install)) {
        // rfind from position 0 matches only a prefix, while "rename_file" counts anywhere in the
        // name.
        if (name.find("rename_file") != std::string::npos || name.rfind("~stowlark", 0) == 0)
            Fail(run + " left " + install + name);
    }
}

} // namespace run_bench
