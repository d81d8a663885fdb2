// Whole runs while other processes of the desktop act on the updater: a quit
// message posted to its thread, and starts of the updater in the same moment.
#include "tests/e2e/WholeRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e_testing;

namespace {

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each test reads the run log of its own runs alone.
class RunAmongOtherProcesses : public WholeRun {
protected:
    void SetUp() override {
        WholeRun::SetUp();
        DeleteFileA(logPath.c_str());
    }
    void TearDown() override {
        DeleteFileA(logPath.c_str());
        WholeRun::TearDown();
    }

    // Sections are applied in the order of their names; the conflict (a
    // dictionary folder that does not exist) comes between two installs.
    static void LayOutConflictBetweenInstalls(Product& product) {
        product.AddCabinet("a-first", "first-1", 0, "", "first.txt", "first.txt", "first");
        product.AddCabinet("d-conflict", "fonts-9", 1, "fonts\\", "serif.font", "serif.font",
                           "glyphs");
        product.AddCabinet("e-last", "last-1", 0, "", "last.txt", "last.txt", "installed last");
    }

    // What LayOutConflictBetweenInstalls leads to once a run has ended.
    void ExpectInstallsAndTheConflictListed(const Product& product) {
        const std::string& q = product.folder;
        EXPECT_EQ("first", ReadFileOr(q + "first.txt"));
        EXPECT_EQ("installed last", ReadFileOr(q + "last.txt"));
        EXPECT_EQ("[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + q +
                      "Plugin\\VAZara08\\DICTS\\fonts\\serif.font\r\n",
                  ReadFileOr(conflictList));
    }

    const std::string logPath = configFolder + "stowlark.log";
};

// Any process on the desktop can post a quit message to the updater's thread.
// Taken while a program package holds the run, it must wait for the run's end:
// ending the dialog there would start the main program with packages pending
// and stop the worker inside the next package.
TEST_F(RunAmongOtherProcesses, QuitMessageWaitsForTheEndOfTheRun) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    LayOutConflictBetweenInstalls(product);
    // Together the two programs outlast the 2000 ms that the dialog's end would
    // give the worker.
    product.AddProgram("b-slow", "slow-1", "PauseProgram.exe");
    product.AddProgram("c-slower", "slow-2", "PauseProgram.exe");
    ASSERT_TRUE(WriteFile(manifestPath, product.manifest));

    ChildProcess updater(q + "Stowlark.exe", "\"" + q + "Stowlark.exe\" update");
    ASSERT_TRUE(updater.Started());
    ASSERT_TRUE(WaitForFile(product.Update("slow-1.log"), 30000));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (dialog = WindowOfProcess(updater.Id(), L"Quillmark")) != nullptr; }, 30000));
    ASSERT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 9, 0));

    DWORD exitCode = 1;
    ASSERT_TRUE(updater.Wait(60000, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_TRUE(ConflictListIsSound(q));
    ExpectRunEnded(product);
    EXPECT_EQ("\n", ReadFileOr(product.Update("slow-2.log"))) << "the next program ran, once";
    ExpectInstallsAndTheConflictListed(product);
    const std::string log = ReadFileOr(logPath);
    EXPECT_EQ(1u, CountOf(log, "main program restarted")) << log;
    EXPECT_LT(log.find("package [e-last]"), log.find("main program restarted")) << log;
}

// Every program is created suspended and then all are let go together, so that
// their start-up gates run in the same moment. Returns their exit codes; -1 for
// one that did not start or end in time (it is ended then).
std::vector<long> StartAllAtOnce(const std::vector<std::string>& programs) {
    struct Start {
        CHandle process;
        CHandle thread;
    };
    std::vector<Start> starts;
    for (const std::string& program : programs) {
        std::string line = "\"" + program + "\" update";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                           nullptr, nullptr, &startup, &info))
            starts.push_back({CHandle(info.hProcess), CHandle(info.hThread)});
    }
    for (const Start& start : starts)
        ResumeThread(start.thread.Get());
    std::vector<long> exitCodes(programs.size() - starts.size(), -1);
    for (const Start& start : starts) {
        DWORD exitCode = 0;
        if (WaitForSingleObject(start.process.Get(), 120000) != WAIT_OBJECT_0) {
            TerminateProcess(start.process.Get(), 99);
            exitCodes.push_back(-1);
            continue;
        }
        GetExitCodeProcess(start.process.Get(), &exitCode);
        exitCodes.push_back(static_cast<long>(exitCode));
    }
    return exitCodes;
}

// The programs that the starts of a batch run: the updater itself each time, or
// a renamed copy of it each.
std::vector<std::string> StartedPrograms(const Product& product, int starts, bool renamed) {
    const std::string program = product.folder + "Stowlark.exe";
    std::vector<std::string> programs;
    for (int i = 0; i < starts; ++i) {
        const std::string copy = product.folder + "Stowlark-" + std::to_string(i) + ".exe";
        EXPECT_TRUE(!renamed || CopyProgram(program, copy));
        programs.push_back(renamed ? copy : program);
    }
    return programs;
}

// Eight starts in the same moment over one product, a few times over: at most
// one of them runs the update, and nothing of it is lost. When every start saw
// another one and none ran, the start marker is still there and the next start
// runs the update. The program package makes a run outlast the starts of its
// batch.
TEST_F(RunAmongOtherProcesses, OfSimultaneousStartsOneRunsAtMost) {
    const struct {
        const char* what;
        bool renamed;
        bool markerFolder;
    } cases[] = {
        {"under the program's name", false, false},
        // The process check sees none of these, and a marker folder stays for
        // every start: the run mutex alone keeps the runs apart.
        {"renamed copies, the marker a folder", true, true},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            DeleteFileA(logPath.c_str());
            DeleteFileA(conflictList.c_str());
            TempFolder folder{"starts"};
            Product product(folder.Path());
            const std::string& q = product.folder;
            LayOutConflictBetweenInstalls(product);
            product.AddProgram("b-tool", "tool-1", "PauseProgram.exe");
            ASSERT_TRUE(WriteFile(manifestPath, product.manifest));
            ASSERT_TRUE(!c.markerFolder ||
                        (DeleteFileA((q + "direct.go").c_str()) && MakeFolders(q + "direct.go")));

            for (const long exitCode : StartAllAtOnce(StartedPrograms(product, 8, c.renamed)))
                EXPECT_EQ(0, exitCode);
            const size_t runs = CountOf(ReadFileOr(logPath, ""), "run start: ");
            EXPECT_LE(runs, 1u) << ReadFileOr(logPath);
            if (runs == 0) {
                EXPECT_TRUE(PathExists(q + "direct.go"));
                EXPECT_TRUE(PathExists(manifestPath));
                EXPECT_EQ(0, RunProgram(q + "Stowlark.exe", "update", 120000));
                EXPECT_EQ(1u, CountOf(ReadFileOr(logPath, ""), "run start: "));
            }
            RemoveDirectoryA((q + "direct.go").c_str());
            EXPECT_TRUE(ConflictListIsSound(q));
            ExpectRunEnded(product);
            EXPECT_EQ("\n", ReadFileOr(product.Update("tool-1.log"))) << "the program ran, once";
            ExpectInstallsAndTheConflictListed(product);
        }
    }
}

} // namespace
