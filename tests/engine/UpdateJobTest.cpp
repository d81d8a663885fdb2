// The update job's folders and the path rules it shares with the installer.
#include "engine/ConfigFolders.h"
#include "engine/UpdateJob.h"
#include "platform/AnsiText.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

TEST(ProductFolders, ComposedFromTheInstallFolder) {
    UpdateJob job(kNoWindow, L"C:\\Apps\\Q\\");
    EXPECT_EQ(L"C:\\Apps\\Q\\", job.folders.GetInstallFolder());
    EXPECT_EQ(L"C:\\Apps\\Q\\Plugin\\VAZara08\\DICTS\\", job.folders.GetDictionaryFolder());
    EXPECT_EQ("C:\\Apps\\Q\\update\\", UpdateFolderOf(job.folders));
}

TEST(ProductFolders, DefaultInstallFolderIsTheExecutablesFolder) {
    UpdateJob job(kNoWindow);
    EXPECT_EQ(ThisProgramFolder(), WideToAnsi(job.folders.GetInstallFolder()));
    EXPECT_EQ('\\', WideToAnsi(job.folders.GetInstallFolder()).back());
}

class ConfigFolders : public ::testing::Test {
protected:
    void SetUp() override {
        appData = ApplicationDataFolder(false);
        RemoveTree(appData + "\\corvessa");
    }
    void TearDown() override { RemoveTree(appData + "\\corvessa"); }
    std::string appData;
};

TEST_F(ConfigFolders, CreatesTheThreeFoldersParentFirst) {
    std::wstring path;
    ASSERT_EQ(1, GetConfigFilePath(L"updatef.conf", false, &path));
    EXPECT_EQ(appData + "\\corvessa\\Quillmark Lite\\config\\updatef.conf", WideToAnsi(path));
    EXPECT_TRUE(FolderExists(appData + "\\corvessa\\Quillmark Lite\\config"));
}

TEST_F(ConfigFolders, EmptyNameGivesTheFolderItself) {
    std::wstring path;
    ASSERT_EQ(1, GetConfigFilePath(L"", false, &path));
    EXPECT_EQ(appData + "\\corvessa\\Quillmark Lite\\config\\", WideToAnsi(path));
}

TEST_F(ConfigFolders, CommonGivesTheAllUsersFolder) {
    const std::string common = ApplicationDataFolder(true);
    RemoveTree(common + "\\corvessa");
    std::wstring path;
    ASSERT_EQ(1, GetConfigFilePath(L"", true, &path));
    EXPECT_EQ(common + "\\corvessa\\Quillmark Lite\\config\\", WideToAnsi(path));
    EXPECT_TRUE(FolderExists(common + "\\corvessa\\Quillmark Lite\\config"));
    RemoveTree(common + "\\corvessa");
}

TEST_F(ConfigFolders, FileInPlaceOfTheFirstFolderFailsAndLeavesOutUnchanged) {
    ASSERT_TRUE(WriteFile(appData + "\\corvessa", "in the way"));
    std::wstring path = L"unchanged";
    EXPECT_EQ(0, GetConfigFilePath(L"updatef.conf", false, &path));
    EXPECT_EQ(L"unchanged", path);
    DeleteFileA((appData + "\\corvessa").c_str());
}

TEST_F(ConfigFolders, FileInPlaceOfTheLastFolderCountsAsExisting) {
    ASSERT_TRUE(MakeFolders(appData + "\\corvessa\\Quillmark Lite"));
    ASSERT_TRUE(WriteFile(appData + "\\corvessa\\Quillmark Lite\\config", ""));
    std::wstring path;
    EXPECT_EQ(1, GetConfigFilePath(L"updatef.conf", false, &path));
}

TEST_F(ConfigFolders, NoOutParameterFails) {
    EXPECT_EQ(0, GetConfigFilePath(L"x", false, nullptr));
}

TEST(ListUpdateFolder, NamesWithoutDotNamesFoldersIncluded) {
    TempFolder product{"list"};
    ASSERT_TRUE(MakeFolders(product / "update\\x"));
    for (const char* name : {"a.cab", "B.cab", ".keep"})
        ASSERT_TRUE(WriteFile(product / "update\\" + name, ""));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    std::set<std::string> names;
    EXPECT_TRUE(job.ListUpdateFolder(names));
    EXPECT_EQ((std::set<std::string>{"B.cab", "a.cab", "x"}), names);
}

TEST(ListUpdateFolder, MissingFolderInsertsNothing) {
    TempFolder product{"list"};
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    std::set<std::string> names;
    EXPECT_FALSE(job.ListUpdateFolder(names));
    EXPECT_TRUE(names.empty());
}

TEST(ListUpdateFolder, NamesAboveByte127AreListedByteForByte) {
    TempFolder product{"list"};
    ASSERT_TRUE(MakeFolders(product / "update"));
    const std::string high = "\xB8\xFC.cab"; // two bytes above 127 in the ANSI code page
    const bool created = WriteFile(product / "update\\" + high, "");
    ASSERT_TRUE(WriteFile(product / "update\\z.cab", ""));
    if (!created)
        GTEST_SKIP() << "the ANSI code page has no such name";
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    std::set<std::string> names;
    job.ListUpdateFolder(names);
    EXPECT_EQ((std::set<std::string>{high, "z.cab"}), names);
}

} // namespace
