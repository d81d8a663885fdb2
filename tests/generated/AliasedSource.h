#pragma once

#include "tests/generated/GeneratedCase.h"

#include <cstdint>
#include <string>

// Cases whose earlier conflict list names a source by a long name while a
// package's cabinet carries a member named by that file's 8.3 alias: the
// guard that keeps listed sources must know the file by what it is.
namespace generated {

// The case of `seed` with a long-named earlier source "update\<long name>"
// whose entry no package supersedes, and one cabinet chosen to carry the
// alias (its only member keeps its place-holder name until NameMemberByAlias).
// `aliasedPackage` stays empty when no cabinet of the case can carry it.
GeneratedCase GenerateWithAliasedSource(std::uint64_t seed);

// Renames the chosen cabinet's member to `alias` (the short name that the
// system gave the long-named source once it existed), remakes the cabinet's
// bytes (and the manifest's size and checksum keys with them) and notes the
// alias for the oracle. False when the cabinet cannot be
// made.
bool NameMemberByAlias(GeneratedCase& generated, const std::wstring& alias);

} // namespace generated
