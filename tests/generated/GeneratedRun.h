#pragma once

#include <cstdint>

namespace generated {

// Generates the case of `seed`, lays it out as a product beside the prefix's
// application-data folders, runs the real updater on it as a process, and holds
// what the run left to what the oracle worked out: the drive outside the
// product, every file and folder of the product, the conflict list, the run
// log, and the way the run ended. Every difference is reported as a failure
// of the calling test, with the seed and the case.
void CheckGeneratedRun(std::uint64_t seed);

// As above, but the run is killed as the seed decides (see RunKill.h), and the
// main program's next start runs the updater once more: what the rerun leaves
// is held to the same oracle, since a killed run repeated must end as one run.
void CheckKilledAndRerun(std::uint64_t seed);

// As CheckGeneratedRun, on the case with leftovers (GenerateWithLeftovers).
void CheckWithLeftovers(std::uint64_t seed);

// As CheckGeneratedRun, on the case whose cabinet carries a member named by
// the 8.3 alias of a listed conflict source (GenerateWithAliasedSource).
void CheckWithAliasedSource(std::uint64_t seed);

// As CheckGeneratedRun, on the case with folders laid out as links to folders
// outside the product (GenerateWithLinks).
void CheckWithLinks(std::uint64_t seed);

// As CheckGeneratedRun, on the case whose earlier journal records temporary
// files left in the product's folders, one at least held open
// (GenerateWithHeldTemporaries).
void CheckWithHeldTemporaries(std::uint64_t seed);

// The case with the install folder on the fault drive (F:\), left with a free
// space drawn from the seed: the oracle cannot say which copies still fit, so
// the run is held to what must hold on any disk: every file whole, the log
// true, the earlier promises kept, nothing left behind, the drive outside the
// product untouched.
void CheckOnFaultDrive(std::uint64_t seed);

// The case with the user's application data, and with it the configuration
// folder (manifest, conflict list, journal, run log) and the user's data
// folder, on the fault drive, left with a free space drawn from the seed, so
// that the list's save may not fit: held to the same rules, and a run that
// kept its manifest must have left the earlier list byte for byte.
void CheckWithConfigOnFaultDrive(std::uint64_t seed);

} // namespace generated
