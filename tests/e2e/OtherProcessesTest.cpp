// Whole runs while other processes of the desktop act on the updater: a quit
// message posted to its thread, close and destruction messages posted or sent to
// its windows, and starts of the updater in the same moment.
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
    // Packages are applied in the manifest's order: an install, the given
    // number of program packages that pause for 1.5 s each, a conflict (its
    // dictionary folder does not exist) and an install last.
    static void LayOut(Product& product, int programs) {
        product.AddCabinet("first", "first-1", 0, "", "first.txt", "first.txt", "first");
        for (int i = 1; i <= programs; ++i)
            product.AddProgram("pause-" + std::to_string(i), "pause-" + std::to_string(i),
                               "PauseProgram.exe");
        product.AddCabinet("conflict", "fonts-9", 1, "fonts\\", "serif.font", "serif.font",
                           "glyphs");
        product.AddCabinet("last", "last-1", 0, "", "last.txt", "last.txt", "installed last");
    }

    // What a run of a product laid out so leaves once it has ended.
    void ExpectEveryPackageDone(const Product& product, int programs) {
        const std::string& q = product.folder;
        EXPECT_EQ("first", ReadFileOr(q + "first.txt"));
        for (int i = 1; i <= programs; ++i)
            EXPECT_EQ("\n", ReadFileOr(product.Update("pause-" + std::to_string(i) + ".log")))
                << "program " << i << " ran, once";
        EXPECT_EQ("installed last", ReadFileOr(q + "last.txt"));
        EXPECT_EQ("[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + q +
                      "Plugin\\VAZara08\\DICTS\\fonts\\serif.font\r\n",
                  ReadFileOr(conflictList));
    }
};

// Any process on the desktop can post a quit message to the updater's thread,
// and post or send the close and destruction messages to its windows (the
// hidden host and the progress dialog). Taken while a program package holds the
// run, none may end it: ending the dialog there would start the main program
// with packages pending and stop the worker inside the next package. The run
// goes to its end, and only the dialog's own destruction restarts the main
// program, once.
TEST_F(RunAmongOtherProcesses, ForeignQuitCloseAndDestructionWaitForTheEndOfTheRun) {
    enum class How { PostToThread, PostToWindows, SendToWindows };
    const struct {
        const char* what;
        How how;
        std::vector<UINT> messages;
    } cases[] = {
        {"quit to the thread", How::PostToThread, {WM_QUIT}},
        {"close posted", How::PostToWindows, {WM_CLOSE}},
        {"destroy posted", How::PostToWindows, {WM_DESTROY}},
        {"final destroy posted", How::PostToWindows, {WM_NCDESTROY}},
        // A dialog answers a close request that is sent to it as a Cancel
        // command, which nothing in a run obeys.
        {"close and destruction sent", How::SendToWindows, {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveRunFiles();
        TempFolder folder{"foreign " + CodePageName()};
        Product product(folder.Path());
        const std::string& q = product.folder;
        // Together the two programs outlast the 2000 ms that the dialog's end
        // would give the worker.
        LayOut(product, 2);
        ASSERT_TRUE(WriteFile(manifestPath, product.manifest));

        ChildProcess updater(q + "Stowlark.exe", "\"" + q + "Stowlark.exe\" update");
        ASSERT_TRUE(updater.Started());
        ASSERT_TRUE(WaitForFile(product.Update("pause-1.log"), 30000));
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] { return (dialog = WindowOfProcess(updater.Id(), L"Quillmark")) != nullptr; },
            30000));
        const HWND windows[] = {WindowOfProcess(updater.Id(), L"Stowlark"), dialog};
        EXPECT_NE(nullptr, windows[0]) << "the hidden host";
        const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        for (const UINT message : c.messages) {
            if (c.how == How::PostToThread) {
                EXPECT_TRUE(PostThreadMessageW(thread, message, 9, 0));
                continue;
            }
            for (const HWND window : windows) {
                const bool delivered =
                    c.how == How::PostToWindows
                        ? PostMessageW(window, message, 0, 0) != FALSE
                        : SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG, 10000,
                                              nullptr) != 0;
                EXPECT_TRUE(delivered) << message;
            }
        }

        DWORD exitCode = 1;
        ASSERT_TRUE(updater.Wait(60000, &exitCode));
        EXPECT_EQ(0u, exitCode);
        EXPECT_TRUE(ConflictListIsSound(q));
        ExpectRunEnded(product);
        ExpectEveryPackageDone(product, 2);
        const std::string log = ReadFileOr(logPath);
        EXPECT_EQ(1u, CountOf(log, "main program restarted")) << log;
        // The worker's last step, before it posts its finished message.
        const size_t lastStep = log.find("cleanup: manifest deleted");
        EXPECT_NE(std::string::npos, lastStep) << log;
        EXPECT_LT(lastStep, log.find("main program restarted")) << log;
    }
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
            LayOut(product, 1);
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
            ExpectEveryPackageDone(product, 1);
        }
    }
}

} // namespace
