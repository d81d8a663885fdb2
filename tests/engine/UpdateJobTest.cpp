// The update job's folders and the path rules it shares with the installer.
#include "engine/ConfigFolders.h"
#include "engine/UpdateJob.h"
#include "install/PackageFile.h"
#include "install/PackageInstaller.h"
#include "platform/AnsiText.h"
#include "platform/PathNames.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

// The folder passed to the job already ends in a backslash, and the other two are that text with a
// relative part added. The update folder comes back as ANSI text, the others as wide text.
TEST(ProductFolders, ComposedFromTheInstallFolder) {
    UpdateJob job(kNoWindow, L"C:\\Apps\\Q\\");
    EXPECT_EQ(L"C:\\Apps\\Q\\", job.folders.GetInstallFolder());
    EXPECT_EQ(L"C:\\Apps\\Q\\Plugin\\VAZara08\\DICTS\\", job.folders.GetDictionaryFolder());
    EXPECT_EQ("C:\\Apps\\Q\\update\\", UpdateFolderOf(job.folders));
}

// With no folder argument the job falls back to the folder of the running program, here the test
// executable.
TEST(ProductFolders, DefaultInstallFolderIsTheExecutablesFolder) {
    UpdateJob job(kNoWindow);
    EXPECT_EQ(ThisProgramFolder(), WideToAnsi(job.folders.GetInstallFolder()));
    EXPECT_EQ('\\', WideToAnsi(job.folders.GetInstallFolder()).back());
}

// Works on the account's own application data folder, not on a temporary one. Removing the
// corvessa tree before and after each test means that every test starts with none of the three
// folders in place.
class ConfigFolders : public ::testing::Test {
protected:
    void SetUp() override {
        appData = ApplicationDataFolder(false);
        RemoveTree(appData + "\\corvessa");
    }
    void TearDown() override { RemoveTree(appData + "\\corvessa"); }
    std::string appData;
};

// The levels are corvessa, Quillmark Lite and config. SetUp has removed the first, so the call has
// to make each one before the next can be made inside it.
TEST_F(ConfigFolders, CreatesTheThreeFoldersParentFirst) {
    std::wstring path;
    ASSERT_EQ(1, GetConfigFilePath(L"updatef.conf", false, &path));
    EXPECT_EQ(appData + "\\corvessa\\Quillmark Lite\\config\\updatef.conf", WideToAnsi(path));
    EXPECT_TRUE(FolderExists(appData + "\\corvessa\\Quillmark Lite\\config"));
}

// The result keeps its closing backslash, so a caller can append a file name to it directly.
TEST_F(ConfigFolders, EmptyNameGivesTheFolderItself) {
    std::wstring path;
    ASSERT_EQ(1, GetConfigFilePath(L"", false, &path));
    EXPECT_EQ(appData + "\\corvessa\\Quillmark Lite\\config\\", WideToAnsi(path));
}

TEST_F(ConfigFolders, CommonGivesTheAllUsersFolder) {
    const std::string common = ApplicationDataFolder(true);
    // The fixture clears only the user's own folder, so this test clears the one for all users
    // itself, before and after.
    RemoveTree(common + "\\corvessa");
    std::wstring path;
    ASSERT_EQ(1, GetConfigFilePath(L"", true, &path));
    EXPECT_EQ(common + "\\corvessa\\Quillmark Lite\\config\\", WideToAnsi(path));
    EXPECT_TRUE(FolderExists(common + "\\corvessa\\Quillmark Lite\\config"));
    RemoveTree(common + "\\corvessa");
}

// A plain file called corvessa takes the place of the first folder, so nothing can be made below
// it. The call gives 0 and must not touch the caller's string.
TEST_F(ConfigFolders, FileInPlaceOfTheFirstFolderFailsAndLeavesOutUnchanged) {
    ASSERT_TRUE(WriteFile(appData + "\\corvessa", "in the way"));
    std::wstring path = L"unchanged";
    EXPECT_EQ(0, GetConfigFilePath(L"updatef.conf", false, &path));
    EXPECT_EQ(L"unchanged", path);
    // The obstacle is a file and not a tree, so it is deleted as one before TearDown runs.
    DeleteFileA((appData + "\\corvessa").c_str());
}

// Unlike a file at the first level, this one blocks no further folder, and its name counts as
// already there. A result of 1 therefore doesn't promise that a file can be opened at the returned
// path.
TEST_F(ConfigFolders, FileInPlaceOfTheLastFolderCountsAsExisting) {
    ASSERT_TRUE(MakeFolders(appData + "\\corvessa\\Quillmark Lite"));
    ASSERT_TRUE(WriteFile(appData + "\\corvessa\\Quillmark Lite\\config", ""));
    std::wstring path;
    EXPECT_EQ(1, GetConfigFilePath(L"updatef.conf", false, &path));
}

TEST_F(ConfigFolders, NoOutParameterFails) {
    EXPECT_EQ(0, GetConfigFilePath(L"x", false, nullptr));
}

// The file .keep is left out for its leading dot, while the folder x is listed like a file. Names
// keep their case. The set orders them by byte value, so B.cab comes before a.cab whatever order
// the system lists them in.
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

// The product folder exists but has no update folder in it. The caller learns this from the false
// result, since an empty set alone could also mean an empty folder.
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
    // Whether these two bytes form a valid file name depends on the system's code page. Where they
    // don't, the test is skipped rather than failed.
    if (!created)
        GTEST_SKIP() << "the ANSI code page has no such name";
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    std::set<std::string> names;
    job.ListUpdateFolder(names);
    EXPECT_EQ((std::set<std::string>{high, "z.cab"}), names);
}

} // namespace

namespace {

// The short alias that the system gives a long name in the folder.
std::string ShortAliasOf(const std::string& path) {
    char alias[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), alias, MAX_PATH);
    // The call gives 0 on failure and the size it needs when the buffer is too small. Both cases
    // become an empty string, which the fixture checks for.
    if (length == 0 || length >= MAX_PATH)
        return {};
    // Folders higher in the path may have been shortened as well, so only the last part is kept.
    return NameAfterFolder(alias);
}

// Sets up one file in the update folder that an earlier run listed as a conflict source, together
// with its short alias. The members are initialised in the order they are declared: update needs
// product, listed needs update, and job needs product.
struct ConflictSourceFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(MakeFolders(update));
        ASSERT_TRUE(WriteFile(listed, "listed by an earlier run"));
        // The system gives an alias only for a file that exists, so the file is written first.
        alias = ShortAliasOf(listed);
        // Without an alias there would be nothing to tell apart.
        ASSERT_FALSE(alias.empty());
        // A volume without short names gives the long name back. That isn't empty, so only this
        // comparison catches it.
        ASSERT_FALSE(SamePath(alias, "Conflicting Source Name.dat")) << alias;
        job.SetEarlierConflicts({{"file0", listed, product / "target.dat"}});
    }

    TempFolder product{"sources"};
    const std::string update = product / "update\\";
    const std::string listed = update + "Conflicting Source Name.dat";
    std::string alias;
    UpdateJob job{kNoWindow, AnsiToWide(product.Path())};
};

// The first three paths reach the same file by its exact name, in capitals and by its alias. The
// last two are an unlisted file and one that doesn't exist, and both must give an empty string.
TEST_F(ConflictSourceFixture, AnyNameOfTheListedFileNamesIt) {
    ASSERT_TRUE(WriteFile(update + "other.dat", "not listed"));
    const struct {
        std::string path;
        std::string listedAs;
    } cases[] = {
        {listed, listed},
        {update + "CONFLICTING SOURCE NAME.DAT", listed},
        {update + alias, listed},
        {update + "other.dat", ""},
        {update + "missing.dat", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The answer is the path as the list spells it, not as the caller spelled it. A caller can
        // therefore look the entry up by plain comparison.
        EXPECT_EQ(c.listedAs, job.ConflictSourceAt(c.path));
        EXPECT_EQ(!c.listedAs.empty(), job.IsConflictSource(c.path));
    }
}

// A cabinet member named by the alias would write into the listed file: the
// listed file stays as it is and the member is written beside it.
TEST_F(ConflictSourceFixture, MemberNamedByTheAliasLeavesTheListedFileWhole) {
    const std::string cabinet = update + "pack.cab";
    ASSERT_TRUE(BuildCabinet(cabinet, {Member(alias, "carried by the package")}));
    InstallReport report;
    ASSERT_TRUE(InstallPackage(job, CPackageFile(cabinet), product / "new.dat", &report))
        << report.failure;
    EXPECT_EQ("carried by the package", ReadFileOr(product / "new.dat"));
    ASSERT_EQ(1u, job.earlierConflicts.size());
    EXPECT_EQ(listed, job.earlierConflicts[0].src);
    EXPECT_EQ("listed by an earlier run", ReadFileOr(listed));
    EXPECT_FALSE(FileExists(update + alias + "~1")) << "the installed member went";
}

} // namespace
