// The start-up gate, run as a real separate process of the program in a product
// folder of its own.
#include "platform/UniqueHandle.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace testing_support;

namespace {

class StartGate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "Stowlark.exe", product / "Stowlark.exe"));
        ASSERT_TRUE(
            CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", product / "vantle.exe"));
    }
    // The runs save a conflict list in the user's configuration folder: a
    // later test that traces a run must not meet its deletion as the run's own.
    void TearDown() override {
        DeleteFileA((ProductDataFolder(false) + "config\\fileconflict.conf").c_str());
    }

    // A run leaves the empty popup marker and restarts the main program, whose
    // stand-in logs its arguments; a stopped gate leaves neither. The main
    // program is not waited for, so its log may come after the updater ended;
    // without the popup marker a late start is looked for only briefly.
    bool RunTookPlace() {
        const std::string log = product / "vantle.log";
        WaitForFile(log, FileExists(product / "direct.popup") ? 30000 : 500);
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
        const long exitCode = RunProgram(product / name, arguments);
        EXPECT_TRUE(ConflictListIsSound(product.Path()));
        return exitCode;
    }

    // Starts the idle helper under the given file name in a folder of the
    // caller's and waits until it runs. Each caller's ready file is its own:
    // Wine finds a file whatever the letter case of its name.
    std::unique_ptr<ChildProcess> StartIdleAs(const TempFolder& folder, const std::string& name) {
        const std::string program = folder / name;
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", program));
        const std::string ready = folder / (name + ".ready");
        auto child = std::make_unique<ChildProcess>(
            program, "\"" + program + "\" --stay 60000 --ready \"" + ready + "\"");
        EXPECT_TRUE(child->Started());
        EXPECT_TRUE(WaitForFile(ready, 30000));
        return child;
    }

    TempFolder product{"gate"};
};

enum class Marker { None, File, Folder };

bool MarkerIs(Marker marker, const std::string& path) {
    switch (marker) {
    case Marker::File:
        return FileExists(path) && !FolderExists(path);
    case Marker::Folder:
        return FolderExists(path);
    default:
        return !FileExists(path) && !FolderExists(path);
    }
}

// A run takes place only with an argument (an empty one counts) and the start
// marker beside the program (a folder of that name counts); it deletes a marker
// file and leaves a folder. Without either, nothing in the folder changes.
TEST_F(StartGate, RunsOnlyWithAnArgumentAndTheMarker) {
    const struct {
        const char* what;
        const char* arguments;
        Marker before;
        bool runs;
        Marker after;
    } cases[] = {
        {"no argument", "", Marker::File, false, Marker::File},
        {"argument and marker", "anything", Marker::File, true, Marker::None},
        {"empty quoted argument", "\"\"", Marker::File, true, Marker::None},
        {"argument without marker", "x", Marker::None, false, Marker::None},
        {"folder named like the marker", "x", Marker::Folder, true, Marker::Folder},
    };
    const std::string marker = product / "direct.go";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before == Marker::File) {
            ASSERT_TRUE(WriteFile(marker, "content is never read"));
        }
        if (c.before == Marker::Folder) {
            ASSERT_TRUE(MakeFolders(marker));
        }
        const auto before = ListFolder(product.Path());
        EXPECT_EQ(0, RunUpdater(c.arguments));
        EXPECT_TRUE(MarkerIs(c.after, marker));
        EXPECT_EQ(c.runs, RunTookPlace());
        if (c.before == Marker::None) {
            EXPECT_EQ(before, ListFolder(product.Path()));
        }
        DeleteFileA(marker.c_str());
        RemoveDirectoryA(marker.c_str());
    }
}

TEST_F(StartGate, AnotherUpdaterRunningInAnyLetterCaseStopsTheRun) {
    for (const char* name : {"Stowlark.exe", "STOWLARK.EXE", "sToWlArK.eXe"}) {
        SCOPED_TRACE(name);
        TempFolder elsewhere{"gate-other"};
        ASSERT_TRUE(WriteFile(product / "direct.go", ""));
        auto running = StartIdleAs(elsewhere, name);
        EXPECT_EQ(0, RunUpdater("x"));
        EXPECT_TRUE(FileExists(product / "direct.go"));
        EXPECT_FALSE(RunTookPlace());
        running->Terminate();
    }
}

TEST_F(StartGate, RenamedCopiesNeitherSeeNorAreSeen) {
    // A process under another name does not stop the updater...
    TempFolder elsewhere{"gate-other"};
    auto renamedRunning = StartIdleAs(elsewhere, "Renamed.exe");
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

// The run mutex keeps starts of the same moment apart. A start it holds off
// (owned by another run, or its name taken by an object of another kind) does
// nothing, as before, but says why in one line of the run log; a mutex that
// another process merely keeps open holds off nobody.
TEST_F(StartGate, AStartHeldOffByTheRunMutexSaysWhyInTheRunLog) {
    enum class Holder { OwnedMutex, Event, OpenMutex };
    const struct {
        const char* what;
        Holder holder;
        const char* line; // null: the run takes place
    } cases[] = {
        {"another run owns it", Holder::OwnedMutex, "another run holds the run mutex"},
        {"an event of its name", Holder::Event, "another object has the name of the run mutex"},
        {"a handle merely open", Holder::OpenMutex, nullptr},
    };
    const wchar_t kName[] = L"Local\\Stowlark.UpdateRun";
    const std::string runLog = ProductDataFolder(false) + "config\\stowlark.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHandle holder(c.holder == Holder::Event
                           ? CreateEventW(nullptr, TRUE, FALSE, kName)
                           : CreateMutexW(nullptr, c.holder == Holder::OwnedMutex, kName));
        ASSERT_TRUE(holder.IsValid());
        DeleteFileA(runLog.c_str());
        ASSERT_TRUE(WriteFile(product / "direct.go", ""));

        EXPECT_EQ(0, RunUpdater("x"));
        const std::string log = ReadFileOr(runLog, "");
        EXPECT_EQ(c.line == nullptr, RunTookPlace());
        if (c.line == nullptr) {
            EXPECT_EQ(std::string::npos, log.find("held off")) << log;
            EXPECT_NE(std::string::npos, log.find("run start: ")) << log;
        } else {
            EXPECT_TRUE(FileExists(product / "direct.go"));
            const std::string expected = std::string("start held off, nothing done: ") + c.line;
            EXPECT_EQ(1u, std::count(log.begin(), log.end(), '\n')) << log;
            EXPECT_NE(std::string::npos, log.find(expected)) << log;
            EXPECT_EQ(std::string::npos, log.find("run start: ")) << log;
        }
        if (c.holder == Holder::OwnedMutex) {
            ReleaseMutex(holder.Get());
        }
    }
}

} // namespace
