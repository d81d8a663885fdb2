#pragma once

#include "tests/proof/ProofProduct.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The kill of the kill-and-rerun mode: a seed decides whether the run is
// killed and when, either at a time after its start or as soon as its log
// holds a given number of lines (which reaches the end of the run: the last
// packages, the post-install script, the list, the manifest, the cabinets).
namespace generated {

struct KillPlan {
    bool kill = false;
    DWORD afterMs = 0;    // when atLogLine is 0
    size_t atLogLine = 0; // kill once the run log holds this many lines
    // The kill came while the run started a program package: the program's
    // process is left before its first instruction, holding its cabinet.
    bool programLeftStarting = false;
    // Killed as soon as the conflict list's save is seen writing it over in
    // place (its pending document is there), and not before, when the case
    // holds the list open with write sharing (`listHeld`, set by the caller):
    // the list is then half written. Otherwise at the moment drawn above.
    bool atListWrittenInPlace = false;
    bool listHeld = false;
};

// Drawn from a stream of its own, so the case of a seed stays what it is.
KillPlan PlanKill(std::uint64_t seed, size_t packages);

// Whether the plan of `seed` waits for the list's write in place, known before
// the case is laid out: only a list that a program holds with write sharing
// is written so.
bool KillMeetsTheListWrittenInPlace(std::uint64_t seed);

std::string DescribeKill(const KillPlan& plan);

struct KilledRun {
    bool started = false;
    bool killed = false; // false: the run ended before the kill came
    // The kill came while the list was written over in place.
    bool listLeftHalfWritten = false;
    DWORD exitCode = 0;
};

// Starts the updater and ends it the hard way when the plan says:
// TerminateProcess from another process ends it at once, with none of its own
// code run any more (no flush, no rename, no handler), as a power cut would.
KilledRun RunAndKill(const proof::ProofProduct& product, const KillPlan& plan);

} // namespace generated
