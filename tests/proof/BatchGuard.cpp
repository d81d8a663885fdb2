#include "tests/proof/BatchGuard.h"

#include "tests/proof/HostileCase.h"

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
    for (const std::string& line : m_before.DifferencesTo(after, WineNoise()))
        lines += "  " + line + "\n";
    EXPECT_TRUE(lines.empty()) << "the drive changed over the batch:\n" << lines;
}

} // namespace proof
