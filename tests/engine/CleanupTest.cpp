// The end of a run: the post-install script, and the commit: the manifest's
// removal, then the cabinets'.
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "platform/AnsiText.h"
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

TEST_F(Cleanup, DeletesEntriesWhoseNameHoldsCabUnlessAConflictNamesThem) {
    const CabNameCase cases[] = {
        {"", "", {"PACK.CAB", "main.dat", "sub.cab"}},
        // A ".cab" in the install folder's own path decides nothing.
        {"Tools.cabinet\\Q\\", "", {"PACK.CAB", "main.dat", "sub.cab"}},
        // The product places a conflict's source later, whatever its name holds.
        {"", "notes.cab.txt", {"PACK.CAB", "main.dat", "notes.cab.txt", "sub.cab"}},
        {"Tools.cabinet\\Q\\", "pack1.cab", {"PACK.CAB", "main.dat", "pack1.cab", "sub.cab"}},
    };
    for (const CabNameCase& c : cases) {
        SCOPED_TRACE(std::string(c.below) + " keeping " + c.conflictSource);
        TempFolder outer{"cleanup"};
        const std::string product = outer / c.below;
        const std::string update = product + "update\\";
        // The entry sub.cab is a folder. It stands in each expected list, since a directory stays
        // even when its name holds ".cab".
        ASSERT_TRUE(MakeFolders(update + "sub.cab"));
        // With no conflict, pack1.cab, pack2.cab and notes.cab.txt go: the text ".cab" counts
        // anywhere in the name, not just at its end. PACK.CAB stays because the match is
        // case-sensitive.
        for (const char* name : {"pack1.cab", "pack2.cab", "main.dat", "PACK.CAB", "notes.cab.txt"})
            ASSERT_TRUE(WriteFile(update + name, "x"));
        UpdateJob job(kNoWindow, AnsiToWide(product));
        // The conflict names its source by full path, as update plus the entry. Without this check
        // an empty source would add a conflict that names the update folder itself.
        if (*c.conflictSource != '\0')
            job.fileConflicts.push_back({update + c.conflictSource, product + "placed.txt", 5});
        job.Cleanup();
        // The vectors are compared in order, so the kept lists put capitals before small letters.
        EXPECT_EQ(c.kept, ListFolder(update));
        // No manifest is written in this test. The job's constructor creates an empty one when it
        // is missing, so this checks that Cleanup deleted it.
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

// Deleting the manifest commits the run; a manifest that stays means the next
// start repeats the update, which needs its cabinets.
TEST_F(Cleanup, ManifestThatCannotBeDeletedKeepsTheCabinets) {
    // The deletable round is the control: it shows that the same cabinet does go once the manifest
    // can be deleted.
    for (const bool deletable : {false, true}) {
        SCOPED_TRACE(deletable ? "deletable manifest" : "read-only manifest");
        TempFolder product{"cleanup"};
        ASSERT_TRUE(MakeFolders(product / "update"));
        ASSERT_TRUE(WriteFile(product / "update\\a.cab", "x"));
        MakeFolders(UserConfigFolder());
        ASSERT_TRUE(WriteFile(ManifestPath(), "[a]\nversion=a\nsize=1\n"));
        if (!deletable)
            ASSERT_TRUE(SetFileAttributesA(ManifestPath().c_str(), FILE_ATTRIBUTE_READONLY));
        UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
        job.Cleanup();
        EXPECT_EQ(!deletable, FileExists(ManifestPath()));
        EXPECT_EQ(!deletable, FileExists(product / "update\\a.cab"));
        // A manifest that is still read-only would make the next round's WriteFile fail and would
        // resist deletion. In the deletable round the file is already gone and both calls simply
        // fail.
        SetFileAttributesA(ManifestPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(ManifestPath().c_str());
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
