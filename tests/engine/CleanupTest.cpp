// The end of a run: the post-install script, and the commit: the manifest's
// removal, then the cabinets'.
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "tests/engine/JobFixture.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace engine_testing;
using namespace testing_support;

namespace {

// For tests that look at files alone; a null window gives the job nobody to report to.
const HWND kNoWindow = nullptr;

// Both hooks delete the real product data folders, so a manifest left by one test is not read by
// the job of the next. The tests share these folders and would disturb one another if two ran at
// the same time.
class Cleanup : public ::testing::Test {
protected:
    void SetUp() override { RemoveProductDataFolders(); }
    void TearDown() override { RemoveProductDataFolders(); }
};

struct CabNameCase {
    const char* below;          // the install folder inside the temporary folder
    // Empty means that the run records no conflict.
    const char* conflictSource; // an entry of update\ that a conflict of the run names
    std::vector<std::string> kept;
};

// A cabinet is a name ending in ".cab" in any letter case; a name that only
// holds ".cab" inside is someone else's and stays.
TEST_F(Cleanup, DeletesEntriesWhoseNameEndsInCabUnlessAConflictNamesThem) {
    const CabNameCase cases[] = {
        {"", "", {"main.dat", "notes.cab.txt", "sub.cab", "x.cab.keep"}},
        // A ".cab" in the install folder's own path decides nothing.
        {"Tools.cabinet\\Q\\", "", {"main.dat", "notes.cab.txt", "sub.cab", "x.cab.keep"}},
        // The product places a conflict's source later, whatever its name is.
        {"", "PACK.CAB", {"PACK.CAB", "main.dat", "notes.cab.txt", "sub.cab", "x.cab.keep"}},
        {"Tools.cabinet\\Q\\",
         "pack1.cab",
         {"main.dat", "notes.cab.txt", "pack1.cab", "sub.cab", "x.cab.keep"}},
    };
    for (const CabNameCase& c : cases) {
        SCOPED_TRACE(std::string(c.below) + " keeping " + c.conflictSource);
        TempFolder outer{"cleanup"};
        const std::string product = outer / c.below;
        const std::string update = product + "update\\";
        ASSERT_TRUE(MakeFolders(update + "sub.cab"));
        for (const char* name :
             {"pack1.cab", "pack2.Cab", "main.dat", "PACK.CAB", "notes.cab.txt", "x.cab.keep"})
            ASSERT_TRUE(WriteFile(update + name, "x"));
        UpdateJob job(kNoWindow, AnsiToWide(product));
        if (*c.conflictSource != '\0')
            job.fileConflicts.push_back({update + c.conflictSource, product + "placed.txt", 5});
        job.Cleanup();
        EXPECT_EQ(c.kept, ListFolder(update));
        EXPECT_FALSE(FileExists(ManifestPath()));
    }
}

TEST_F(Cleanup, ReadOnlyCabinetStaysAndTheRestGoes) {
    TempFolder product{"cleanup"};
    ASSERT_TRUE(MakeFolders(product / "update"));
    ASSERT_TRUE(WriteFile(product / "update\\a.cab", "x"));
    ASSERT_TRUE(WriteFile(product / "update\\b.cab", "x"));
    // Windows refuses to delete a read-only file, so a.cab fails while b.cab must still go: one
    // failure does not end the pass.
    SetFileAttributesA((product / "update\\a.cab").c_str(), FILE_ATTRIBUTE_READONLY);
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.Cleanup();
    EXPECT_EQ(std::vector<std::string>{"a.cab"}, ListFolder(product / "update"));
}

TEST_F(Cleanup, ManifestIsDeletedAlsoWhenEveryPackageFailed) {
    TempFolder product{"cleanup"};
    MakeFolders(UserConfigFolder());
    // The update folder holds no file for the version "missing", so the one package has to fail in
    // Apply.
    ASSERT_TRUE(WriteFile(ManifestPath(), "[a]\nversion=missing\nsize=10\n"));
    MessageWindow window;
    UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
    job.Apply();
    // The whole list is compared, so a second message of any kind would fail the test too.
    EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_FAILED}), Ids(window.Take()));
    job.Cleanup();
    EXPECT_FALSE(FileExists(ManifestPath()));
}

// The manifest and its signature are the updater's to delete, read-only or not;
// one that another program holds without delete sharing cannot go, and the run
// commits all the same: the per-user state names its bytes as committed, the
// cabinets go, and a later job that finds the same bytes applies nothing.
TEST_F(Cleanup, AManifestThatCannotBeDeletedIsRecordedAsCommitted) {
    const std::string statePath = UserConfigFolder() + "stowlark.state";
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held manifest" : "read-only manifest");
        TempFolder product{"cleanup"};
        ASSERT_TRUE(MakeFolders(product / "update"));
        ASSERT_TRUE(WriteFile(product / "update\\a.cab", "x"));
        MakeFolders(UserConfigFolder());
        DeleteFileA(statePath.c_str());
        const std::string manifest = "[a]\nversion=a\nsize=1\n";
        ASSERT_TRUE(WriteFile(ManifestPath(), manifest));
        ASSERT_TRUE(WriteFile(ManifestPath() + ".sig", "signature"));
        for (const std::string& path : {ManifestPath(), ManifestPath() + ".sig"})
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        std::vector<std::string> log;
        {
            CHandle holder;
            if (held) {
                holder.Attach(CreateFileA(ManifestPath().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_TRUE(holder);
            }
            UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
            job.logEvent = [&](const std::string& line) { log.push_back(line); };
            job.Cleanup();
        }
        EXPECT_EQ(held, FileExists(ManifestPath()));
        EXPECT_FALSE(FileExists(ManifestPath() + ".sig"));
        EXPECT_FALSE(FileExists(product / "update\\a.cab")) << "the run has committed";
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(0u, log.back().find(held ? "cleanup: manifest not deleted ("
                                           : "cleanup: manifest deleted, 1 cabinets"))
            << log.back();
        EXPECT_EQ(held, FileExists(statePath)) << "a deleted manifest needs no record";
        if (!held)
            continue;

        ASSERT_TRUE(WriteFile(product / "update\\a.cab", "x"));
        log.clear();
        UpdateJob again(kNoWindow, AnsiToWide(product.Path()));
        again.logEvent = [&](const std::string& line) { log.push_back(line); };
        again.Apply();
        again.temporaryJournal.Close();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(0u, log.front().find("update already committed: ")) << log.front();
        EXPECT_TRUE(again.packages.empty());
        again.Cleanup();
        EXPECT_FALSE(FileExists(ManifestPath()));
        EXPECT_FALSE(FileExists(product / "update\\a.cab"));
        DeleteFileA(statePath.c_str());
    }
}

TEST_F(Cleanup, MissingScriptIsRefusedHarmlessly) {
    TempFolder product{"cleanup"};
    MessageWindow window;
    UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
    EXPECT_FALSE(job.RunPostInstallScript());
    // Without a manifest the job has no packages, so Apply has nothing to report and the window
    // must stay empty.
    job.Apply();
    job.Cleanup();
    EXPECT_TRUE(window.Take().empty());
}

TEST_F(Cleanup, ScriptRunsWithoutBeingWaitedFor) {
    TempFolder product{"script"};
    // The script goes on only once the test has seen the start request return.
    const std::string script = ":wait\r\n"
                               "if not exist \"" +
                               product / "go.txt" +
                               "\" goto wait\r\n"
                               "echo ran> \"" +
                               product / "done.txt" + "\"\r\n";
    // Both paths are quoted in the script, so a blank in the temporary folder's path does not
    // split them.
    ASSERT_TRUE(WriteFile(product / "register.bat", script));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    ASSERT_TRUE(job.RunPostInstallScript());
    // The script loops until go.txt exists, so done.txt cannot be there yet. A start that waited
    // for the script's end would not return at all.
    EXPECT_FALSE(FileExists(product / "done.txt"));
    ASSERT_TRUE(WriteFile(product / "go.txt", ""));
    // The script ends in its own time, hence the polling. There is no blank between "ran" and ">"
    // in the script, so echo writes just the word and its line end.
    EXPECT_TRUE(WaitForContent(product / "done.txt", "ran\r\n", 20000))
        << ReadFileOr(product / "done.txt");
}

} // namespace
