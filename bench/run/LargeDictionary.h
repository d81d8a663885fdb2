#pragma once

// One package of a 64 MB dictionary: whole runs of the updater beside the floor
// of the system's tools doing the same in the same run (extrac32.exe into the
// update folder, then the copy into place and its flush by the floor probe).

#include "tests/proof/ProofProduct.h"

#include <cstddef>
#include <string>

namespace run_bench {

// Word-like text of `size` bytes, the same at every call: lines of a headword
// and a definition drawn from 65,536 made-up words, which MSZIP packs to about
// half its size, as it packs a real dictionary.
std::string DictionaryText(std::size_t size);

// Makes the package, times the rounds of both and prints the figures.
void RunLargeDictionary(const proof::ProofProduct& product);

} // namespace run_bench
