#pragma once

#include "tests/generated/GeneratedCase.h"
#include "tests/generated/ProductTree.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// What a run must leave, worked out from the manifest, the rules of a run and
// the starting state alone: the program's code is never asked.
namespace generated {

struct ExpectedPackage {
    std::wstring section;
    std::int16_t type = 0;
    std::wstring version;
    std::string word; // installed, conflict, failed, ran, passed over
};

// An entry of "fileconflict.conf" as it must be after the run.
struct ExpectedConflict {
    std::string section;
    std::wstring src;
    std::wstring dst;
    std::string content; // what its source must hold
};

struct Expectation {
    std::vector<ExpectedPackage> packages; // one run-log line each, in this order
    std::vector<ExpectedConflict> conflicts;
    Tree tree; // every entry of the product's folders afterwards
    // Entries that belong to the run's own bookkeeping (markers, manifest, logs,
    // the records of started programs): compared by the checks of the run's end.
    std::set<std::wstring> bookkeeping;
    // Program packages that must have run (their stand-in records a line).
    std::vector<std::wstring> programsStarted;
    // Descriptions of the contents the run may place, for failure messages.
    std::vector<std::pair<std::string, std::string>> namedContents;
};

// `start` is the product's folders as laid out, read before the run.
Expectation Predict(const GeneratedCase& generated, const Roots& roots, const Tree& start);

} // namespace generated
