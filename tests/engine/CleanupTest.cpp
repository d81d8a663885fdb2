// The end of a run: the post-install script and the removal of the cabinets and
// the manifest.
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

const HWND kNoWindow = nullptr;

class Cleanup : public ::testing::Test {
protected:
    void SetUp() override { RemoveProductDataFolders(); }
    void TearDown() override { RemoveProductDataFolders(); }
};

TEST_F(Cleanup, DeletesEntriesWhoseNameHoldsCab) {
    // A ".cab" in the install folder's own path decides nothing.
    for (const char* below : {"", "Tools.cabinet\\Q\\"}) {
        SCOPED_TRACE(below);
        TempFolder outer{"cleanup"};
        const std::string product = outer / below;
        const std::string update = product + "update\\";
        ASSERT_TRUE(MakeFolders(update + "sub.cab"));
        for (const char* name : {"pack1.cab", "pack2.cab", "main.dat", "PACK.CAB", "notes.cab.txt"})
            ASSERT_TRUE(WriteFile(update + name, "x"));
        UpdateJob job(kNoWindow, AnsiToWide(product));
        job.Cleanup();
        EXPECT_EQ((std::vector<std::string>{"PACK.CAB", "main.dat", "sub.cab"}),
                  ListFolder(update));
        EXPECT_FALSE(FileExists(ManifestPath()));
    }
}

TEST_F(Cleanup, ReadOnlyCabinetStaysAndTheRestGoes) {
    TempFolder product{"cleanup"};
    ASSERT_TRUE(MakeFolders(product / "update"));
    ASSERT_TRUE(WriteFile(product / "update\\a.cab", "x"));
    ASSERT_TRUE(WriteFile(product / "update\\b.cab", "x"));
    SetFileAttributesA((product / "update\\a.cab").c_str(), FILE_ATTRIBUTE_READONLY);
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.Cleanup();
    EXPECT_EQ(std::vector<std::string>{"a.cab"}, ListFolder(product / "update"));
}

TEST_F(Cleanup, ManifestIsDeletedAlsoWhenEveryPackageFailed) {
    TempFolder product{"cleanup"};
    MakeFolders(UserConfigFolder());
    ASSERT_TRUE(WriteFile(ManifestPath(), "[a]\nversion=missing\nsize=10\n"));
    MessageWindow window;
    UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
    job.Apply();
    EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_FAILED}), Ids(window.Take()));
    job.Cleanup();
    EXPECT_FALSE(FileExists(ManifestPath()));
}

TEST_F(Cleanup, MissingScriptIsRefusedHarmlessly) {
    TempFolder product{"cleanup"};
    MessageWindow window;
    UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
    EXPECT_FALSE(job.RunPostInstallScript());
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
    ASSERT_TRUE(WriteFile(product / "register.bat", script));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    ASSERT_TRUE(job.RunPostInstallScript());
    EXPECT_FALSE(FileExists(product / "done.txt"));
    ASSERT_TRUE(WriteFile(product / "go.txt", ""));
    EXPECT_TRUE(WaitForContent(product / "done.txt", "ran\r\n", 20000))
        << ReadFileOr(product / "done.txt");
}

} // namespace
