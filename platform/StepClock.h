#pragma once

// Where a run's time goes, kept as counters by the steps themselves: how often
// each step ran and how long it took in all. The counters cost two reads of the
// performance counter a step; they are written out only on request, for the
// whole-run benchmark.
enum class RunStep {
    PackageChecks, // the manifest texts, the plan, the checksum and size tests
    Extraction,    // the cabinet's extraction into the update folder
    RoomCheck,     // a free-space query (within the extraction, or before a copy)
    MemberOpen,    // a member's name checks and its file's creation (within the extraction)
    MemberClose,   // a member's size check, times, attributes and close (within the extraction)
    Aside,         // moving the old target aside and settling it afterwards
    Copy,          // the copy under the temporary name (its journal record within)
    Flush,         // the flush of the temporary file
    Rename,        // the rename into place
    JournalWrite,  // a line of the journal, with its flush where there is one
    MemberCleanup, // deleting the members that a package did not install
    LogLine,       // the package's line of the run log
    Progress,      // the progress message
    Pause,         // the pause after a reported package
    Count
};

// Times one step from construction to destruction.
class CStepTimer {
public:
    explicit CStepTimer(RunStep step);
    ~CStepTimer();
    CStepTimer(const CStepTimer&) = delete;
    CStepTimer& operator=(const CStepTimer&) = delete;

private:
    RunStep m_step;
    long long m_start;
};

// When the environment variable STOWLARK_STEP_TIMES names a file, writes one
// line a step to it: its name, how often it ran and its total time in
// microseconds. Otherwise does nothing.
void WriteStepTimes();
