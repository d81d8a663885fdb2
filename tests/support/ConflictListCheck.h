#pragma once

#include <gtest/gtest.h>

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
// anywhere. A missing list holds no entry.
::testing::AssertionResult ConflictListIsSound(const std::string& installFolder);

} // namespace testing_support
