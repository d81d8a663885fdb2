#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ListedConflict {
    std::string section;
    std::string src;
    std::string dst;
};

// The entries of "fileconflict.conf" in the per-user configuration folder, in
// the list's order; none when there is no list.
std::vector<ListedConflict> ReadConflictList();

// What every whole run must leave in "fileconflict.conf" of the per-user
// configuration folder: each "src" is a regular file inside the update folder
// of the product installed in `installFolder`, and each "dst" lies inside the
// product's folders (the install folder, the dictionary folder within it, and
// the product's two data folders). The main program acts on the list at its
// next start, so an entry outside these folders would let it copy anything
// anywhere. A missing list holds no entry; a list that is there and not empty
// must yield entries, each with its "src" and "dst", or the main program would
// read nothing from it.
::testing::AssertionResult ConflictListIsSound(const std::string& installFolder);

// What the packages of a run carried, by destination (letter case does not
// matter): the content each of them would have put there.
using CarriedContent = std::map<std::string, std::string>;

// As above, and each entry's "src" holds exactly what its package carried for
// the entry's "dst": the main program copies it there. An entry for a
// destination that no package carried anything for breaks the rule too.
::testing::AssertionResult ConflictListIsSound(const std::string& installFolder,
                                               const CarriedContent& carried);

// The main program copies every entry's src over its dst at its next start: no
// entry may name a dst that holds what an update put there (`installed`, by
// destination) while its src holds anything else, or the older file comes back.
::testing::AssertionResult NoEntryUndoesAnInstall(const CarriedContent& installed);

} // namespace testing_support
