#pragma once

#include "tests/generated/GeneratedCase.h"
#include "tests/generated/Oracle.h"
#include "tests/generated/ProductTree.h"

#include <cstdint>

// Cases with temporary files that a killed run left and its journal
// ("stowlark.journal" in the per-user configuration folder) records, some held
// open by another program without delete sharing.
namespace generated {

// The case of `seed` with one or two recorded "~stowlark.tmp" leftovers in
// folders of the product's files, drawn from a stream of their own; the first
// is always held so that it cannot be deleted during the run.
GeneratedCase GenerateWithHeldTemporaries(std::uint64_t seed);

// Writes the earlier run's journal that records the case's leftovers.
bool WriteEarlierJournal(const GeneratedCase& generated, const Roots& roots);

// What the rules add to the oracle's account: a recorded leftover that can be
// deleted goes at the run's start; a held one stays, and so does the journal,
// recording just that one for a later run.
void ExpectRecordedTemporaries(const GeneratedCase& generated, const Roots& roots,
                               Expectation* expectation);

} // namespace generated
