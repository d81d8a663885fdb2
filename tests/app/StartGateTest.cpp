// The start-up gate, run as a real separate process of the program in a product
// folder of its own.
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class StartGate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "Stowlark.exe", product / "Stowlark.exe"));
        ASSERT_TRUE(
            CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", product / "vantle.exe"));
    }

    // A run leaves the empty popup marker and restarts the main program, whose
    // stand-in logs its arguments; a stopped gate leaves neither. The main
    // program is not waited for, so its log may come after the updater ended.
    bool RunTookPlace() {
        const std::string log = product / "vantle.log";
        WaitForFile(log, FileExists(product / "direct.popup") ? 10000 : 500);
        const bool ran =
            ReadFileOr(product / "direct.popup") == "" && ReadFileOr(log) == "auto_run\n";
        const bool none = !FileExists(product / "direct.popup") && !FileExists(log);
        EXPECT_TRUE(ran || none) << "popup: " << ReadFileOr(product / "direct.popup")
                                 << ", main program: " << ReadFileOr(log);
        DeleteFileA((product / "direct.popup").c_str());
        DeleteFileA(log.c_str());
        return ran;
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
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", program));
        const std::string ready = others / (name + ".ready");
        auto child = std::make_unique<ChildProcess>(
            program, "\"" + program + "\" --stay 60000 --ready \"" + ready + "\"");
        EXPECT_TRUE(child->Started());
        EXPECT_TRUE(WaitForFile(ready, 5000));
        return child;
    }

    TempFolder product{"gate"};
    TempFolder others{"gate-other"};
};

TEST_F(StartGate, NoArgumentLeavesTheMarker) {
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater(""));
    EXPECT_TRUE(FileExists(product / "direct.go"));
    EXPECT_FALSE(RunTookPlace());
}

TEST_F(StartGate, ArgumentAndMarkerRunAndDeleteTheMarker) {
    ASSERT_TRUE(WriteFile(product / "direct.go", "content is never read"));
    EXPECT_EQ(0, RunUpdater("anything"));
    EXPECT_FALSE(FileExists(product / "direct.go"));
    EXPECT_TRUE(RunTookPlace());
}

TEST_F(StartGate, EmptyQuotedArgumentCounts) {
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater("\"\""));
    EXPECT_FALSE(FileExists(product / "direct.go"));
    EXPECT_TRUE(RunTookPlace());
}

TEST_F(StartGate, ArgumentWithoutMarkerChangesNothing) {
    const auto before = ListFolder(product.Path());
    EXPECT_EQ(0, RunUpdater("x"));
    EXPECT_EQ(before, ListFolder(product.Path()));
    EXPECT_FALSE(RunTookPlace());
}

TEST_F(StartGate, FolderNamedLikeTheMarkerCountsAndStays) {
    ASSERT_TRUE(MakeFolders(product / "direct.go"));
    EXPECT_EQ(0, RunUpdater("x"));
    EXPECT_TRUE(FolderExists(product / "direct.go"));
    EXPECT_TRUE(RunTookPlace());
}

TEST_F(StartGate, AnotherUpdaterRunningInAnyLetterCaseStopsTheRun) {
    for (const char* name : {"Stowlark.exe", "STOWLARK.EXE", "sToWlArK.eXe"}) {
        SCOPED_TRACE(name);
        TempFolder elsewhere{"gate-other"};
        ASSERT_TRUE(WriteFile(product / "direct.go", ""));
        auto running = StartIdleAs(name);
        EXPECT_EQ(0, RunUpdater("x"));
        EXPECT_TRUE(FileExists(product / "direct.go"));
        EXPECT_FALSE(RunTookPlace());
        running->Terminate();
    }
}

TEST_F(StartGate, RenamedCopiesNeitherSeeNorAreSeen) {
    // A process under another name does not stop the updater...
    auto renamedRunning = StartIdleAs("Renamed.exe");
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater("x"));
    EXPECT_FALSE(FileExists(product / "direct.go"));
    EXPECT_TRUE(RunTookPlace());

    // ...and a renamed updater looks only for the fixed name, not for its own.
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    EXPECT_EQ(0, RunUpdater("x", "Renamed.exe"));
    EXPECT_FALSE(FileExists(product / "direct.go"));
    EXPECT_TRUE(RunTookPlace());
}

} // namespace
