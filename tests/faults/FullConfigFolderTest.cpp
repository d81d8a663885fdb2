// Whole runs whose per-user configuration folder lies on the fault drive, full:
// the run's conflicts cannot be saved, and must not be lost with the manifest.
#include "tests/e2e/WholeRun.h"
#include "tests/faults/ApplicationDataMoved.h"
#include "tests/faults/FaultDrive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace e2e_testing;
using namespace fault_testing;

namespace {

// The configuration folder is chosen before the fixture is made.
class FullConfigFolderMended : public WholeRun {
protected:
    static void SetUpTestSuite() { moved = std::make_unique<ApplicationDataMoved>("F:\\appdata"); }
    static void TearDownTestSuite() { moved.reset(); }

    void SetUp() override {
        ASSERT_TRUE(FaultDrive::Present());
        WholeRun::SetUp();
        ASSERT_EQ(0u, configFolder.find("F:\\")) << configFolder;
    }

    static std::unique_ptr<ApplicationDataMoved> moved;
};

std::unique_ptr<ApplicationDataMoved> FullConfigFolderMended::moved;

// The manifest's deletion is the run's commit point: a run whose list of
// conflicts cannot be saved keeps the manifest and the cabinets, and the next
// start repeats the update and completes it.
TEST_F(FullConfigFolderMended, AListThatCannotBeSavedKeepsTheUpdateForTheNextStart) {
    FaultDrive drive;
    ASSERT_TRUE(MakeFolders(configFolder));
    Product product(temp.Path());
    const std::string& q = product.folder;
    const std::string target = q + "data\\held.dat";
    ASSERT_TRUE(MakeFolders(q + "data"));
    ASSERT_TRUE(WriteFile(target, "old held"));
    product.AddCabinet("held", "held-2", 0, "data\\", "held.dat", "held.dat", "new held");
    // Free to be replaced, but the journal cannot record the aside or the
    // temporary copy that the replacement needs: it waits too.
    const std::string free = q + "data\\free.dat";
    ASSERT_TRUE(WriteFile(free, "old free"));
    product.AddCabinet("free", "free-2", 0, "data\\", "free.dat", "free.dat", "new free");
    // The manifest and the log already take the space they need (a rewrite of
    // the same bytes takes no more): only new files of the run find none.
    ASSERT_TRUE(WriteFile(manifestPath, product.manifest));
    ASSERT_TRUE(WriteFile(logPath, "2026-01-01 00:00:00.000 +00:00 an earlier run\r\n"));
    ASSERT_TRUE(drive.LeaveFree(0));
    {
        // Held without sharing: the copy fails and becomes a conflict.
        CHandle held(CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(0, Run(product));
    }
    EXPECT_EQ("old held", ReadFileOr(target));
    EXPECT_EQ("old free", ReadFileOr(free));
    EXPECT_EQ((std::vector<std::string>{"free.dat", "held.dat"}), ListFolder(q + "data"))
        << "no aside and no temporary file that no later start could prove its own";
    EXPECT_TRUE(PathExists(manifestPath)) << "the manifest goes only once the list is saved";
    EXPECT_TRUE(PathExists(product.Update("held-2.cab"))) << "the cabinets stay with it";
    const std::string log = ReadFileOr(logPath);
    EXPECT_NE(std::string::npos, log.find("not saved")) << log;
    // The main program was started as after every run; its next start
    // (direct.go) repeats the update, now with room for the list.
    EXPECT_TRUE(WaitUntil([&] { return !ProgramRuns(q + "vantle.exe"); }, 30000));
    DeleteFileA((q + "vantle.log").c_str());
    DeleteFileA((q + "register.ran").c_str());
    ASSERT_TRUE(drive.LeaveFree(4u << 20));
    ASSERT_TRUE(WriteFile(q + "direct.go", ""));
    EXPECT_EQ(0, RunProgram(q + "Stowlark.exe", "update", 120000));
    EXPECT_EQ("new held", ReadFileOr(target));
    EXPECT_EQ("new free", ReadFileOr(free));
    ExpectRunEnded(product);
    EXPECT_TRUE(ConflictListIsSound(q, {{target, "new held"}, {free, "new free"}}));
}

} // namespace
