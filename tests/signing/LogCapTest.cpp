// A manifest of huge texts must not make the run log grow with them, and the
// outcome of each package must stay on its line.
#include "engine/RunLog.h"
#include "engine/UpdateJob.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

TEST(PackageLogLine, EachHugeTextIsCappedAndTheOutcomeStays) {
    TempFolder product{"logcap"};
    ASSERT_TRUE(MakeFolders(product / "update"));
    const std::string version(5000, 'v');
    PackageInfo package;
    package.section = std::string(3000, 's');
    package.version = AnsiToWide(version);
    package.type = 0;
    package.name = L"main.dat";
    package.flag = 1;
    HWND window = nullptr;
    std::vector<std::string> lines;
    {
        UpdateJob job(window, AnsiToWide(product.Path()));
        job.packages = {package};
        job.logEvent = [&](const std::string& line) { lines.push_back(line); };
        job.Apply();
    }
    ASSERT_FALSE(lines.empty());
    const std::string expected = "package [" + std::string(RunLog::kMaxTextBytes, 's') +
                                 "... (3000 bytes)] type 0 version " +
                                 std::string(RunLog::kMaxTextBytes, 'v') +
                                 "... (5000 bytes): failed ";
    EXPECT_EQ(expected, lines[0].substr(0, expected.size()));
    EXPECT_LT(lines[0].size(), RunLog::kMaxEventBytes) << "the outcome was cut";
}

} // namespace
