#pragma once

#include "tests/generated/GeneratedCase.h"
#include "tests/generated/Oracle.h"
#include "tests/generated/ProductTree.h"

#include <string>
#include <vector>

// Checks that hold a run to what it said and to what earlier runs promised,
// read from the run log and the conflict list as they are, besides the
// oracle's own prediction of them.
namespace generated {

// (7) What the log says is true: a package logged "installed" has each file it
// names holding what the package (or a later one on the same file) carried; one logged "conflict"
// has an entry in the list for each destination it names, whose source holds what the package
// carried. A run that could not save its list (and so kept its update for the
// next start) has its conflicts left out: `conflictsListed` false.
std::vector<std::string> LoggedOutcomeDifferences(const GeneratedCase& generated,
                                                  const Expectation& expectation,
                                                  const std::string& logPath,
                                                  bool conflictsListed = true);

// (8) Every earlier entry's promise stays: its destination is still listed (the
// earlier source holding what it held), or this run installed it or recorded a
// new conflict for it, which supersedes the entry.
std::vector<std::string> EarlierPromiseDifferences(const GeneratedCase& generated,
                                                   const Roots& roots, const Tree& start,
                                                   const std::string& logPath);

} // namespace generated
