#include "tests/proof/BatchGuard.h"

#include "tests/proof/HostileCase.h"
#include "tests/proof/ProofProduct.h"

#include <gtest/gtest.h>

namespace proof {

std::wstring SystemDriveKey() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    return KeyOf(std::wstring(temp).substr(0, 3));
}

BatchGuard::BatchGuard() : m_before(TreeSnapshot::Take(SystemDriveKey(), {})) {}

void BatchGuard::CheckDriveUnchanged() const {
    const TreeSnapshot after = TreeSnapshot::Take(SystemDriveKey(), {});
    std::string lines;
    for (const TreeSnapshot* snapshot : {&m_before, &after}) {
        EXPECT_FALSE(snapshot->Entries().empty()) << "the drive's snapshot is empty";
        for (const std::string& folder : snapshot->UnreadFolders())
            lines += "  not read: " + folder + "\n";
    }
    // Each product of the batch starts the two data folders afresh; they are
    // the product's own, so only what lies beside them must stay as it was.
    std::vector<std::wstring> allowed = WineNoise();
    allowed.push_back(KeyOf(ProductDataFolder(false)));
    allowed.push_back(KeyOf(ProductDataFolder(true)));
    for (const std::string& line : m_before.DifferencesTo(after, allowed))
        lines += "  " + line + "\n";
    EXPECT_TRUE(lines.empty()) << "the drive changed over the batch:\n" << lines;
}

void CheckHostileBatch(const std::vector<NamedCase>& cases) {
    BatchGuard guard;
    for (const NamedCase& hostile : cases)
        CheckHostileCase(hostile);
    guard.CheckDriveUnchanged();
}

} // namespace proof
