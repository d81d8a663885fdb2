// The start-up gate, run as a real separate process of the program in a product
// folder of its own.
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class StartGate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "Stowlark.exe", product / "Stowlark.exe"));
    }

    long RunUpdater(const std::string& arguments, const std::string& name = "Stowlark.exe") {
        if (name != "Stowlark.exe") {
            EXPECT_TRUE(CopyProgram(product / "Stowlark.exe", product / name));
        }
        return RunProgram(product / name, arguments);
    }

    // Starts the idle helper under the given file name and waits until it runs.
    std::unique_ptr<ChildProcess> StartIdleAs(const std::string& name) {
        const std::string program = others / name;
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + "IdleProgram.exe", program));
        const std::string ready = others / (name + ".ready");
        auto child =
            std::make_unique<ChildProcess>(program, "\"" + program + "\" 60000 \"" + ready + "\"");
        EXPECT_TRUE(child->Started());
        for (int i = 0; i < 500 && !FileExists(ready); ++i)
            Sleep(10);
        EXPECT_TRUE(FileExists(ready));
        return child;
    }

    TempFolder product{"gate"};
    TempFolder others{"gate-other"};
};

TEST_F(StartGate, NoArgumentLeavesTheMarker) {
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater(""));
    EXPECT_TRUE(FileExists(product / "direct.go"));
}

TEST_F(StartGate, ArgumentAndMarkerRunAndDeleteTheMarker) {
    ASSERT_TRUE(WriteFile(product / "direct.go", "content is never read"));
    EXPECT_EQ(0, RunUpdater("anything"));
    EXPECT_FALSE(FileExists(product / "direct.go"));
}

TEST_F(StartGate, EmptyQuotedArgumentCounts) {
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater("\"\""));
    EXPECT_FALSE(FileExists(product / "direct.go"));
}

TEST_F(StartGate, ArgumentWithoutMarkerChangesNothing) {
    const auto before = ListFolder(product.Path());
    EXPECT_EQ(0, RunUpdater("x"));
    EXPECT_EQ(before, ListFolder(product.Path()));
}

TEST_F(StartGate, FolderNamedLikeTheMarkerCountsAndStays) {
    ASSERT_TRUE(MakeFolders(product / "direct.go"));
    EXPECT_EQ(0, RunUpdater("x"));
    EXPECT_TRUE(FolderExists(product / "direct.go"));
}

TEST_F(StartGate, AnotherUpdaterRunningInAnyLetterCaseStopsTheRun) {
    for (const char* name : {"Stowlark.exe", "STOWLARK.EXE", "sToWlArK.eXe"}) {
        SCOPED_TRACE(name);
        TempFolder elsewhere{"gate-other"};
        ASSERT_TRUE(WriteFile(product / "direct.go", ""));
        auto running = StartIdleAs(name);
        EXPECT_EQ(0, RunUpdater("x"));
        EXPECT_TRUE(FileExists(product / "direct.go"));
        running->Terminate();
    }
}

TEST_F(StartGate, RenamedCopiesNeitherSeeNorAreSeen) {
    // A process under another name does not stop the updater...
    auto renamedRunning = StartIdleAs("Renamed.exe");
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater("x"));
    EXPECT_FALSE(FileExists(product / "direct.go"));

    // ...and a renamed updater looks only for the fixed name, not for its own.
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater("x", "Renamed.exe"));
    EXPECT_FALSE(FileExists(product / "direct.go"));
}

} // namespace
