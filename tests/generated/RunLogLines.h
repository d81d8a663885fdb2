#pragma once

#include "tests/generated/Oracle.h"
#include "tests/proof/ProofProduct.h"

#include <string>
#include <vector>

namespace generated {

// How the updater's process ended.
struct RunEnd {
    bool started = false;
    bool ended = false;
    DWORD exitCode = 0;
};

// Starts the updater of `product` and waits for its end and for the two
// programs every run starts.
RunEnd RunUpdater(const proof::ProofProduct& product);

// Every run ends alike: exit code 0, "register.bat" started, "direct.popup"
// left, "vantle.exe auto_run" started exactly once.
std::vector<std::string> RunEndDifferences(const RunEnd& end, const proof::ProofProduct& product);

// The run log holds one line per package, in manifest order, each with the
// outcome the oracle expects, all of them before the main program's restart,
// which is logged once.
std::vector<std::string> RunLogDifferences(const Expectation& expectation,
                                           const std::string& logPath);

// The same for a log of a run that was killed after its commit point: every
// package has its line; the restart of the main program may not have come.
std::vector<std::string> KilledRunLogDifferences(const Expectation& expectation,
                                                 const std::string& log);

// A text as the run log writes it: UTF-8, backslashes doubled, control bytes
// as \xNN.
std::string LogForm(const std::wstring& text);

} // namespace generated
