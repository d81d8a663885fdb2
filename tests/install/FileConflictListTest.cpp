// The list of failed copies in the per-user configuration folder.
#include "install/FileConflictList.h"

#include "engine/ConfigFolders.h"
#include "engine/UpdateJob.h"
#include "ini/ox_inifile.h"
#include "platform/AnsiText.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

class ConflictList : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring wide;
        ASSERT_EQ(1, GetConfigFilePath(L"fileconflict.conf", false, &wide));
        path = WideToAnsi(wide);
        DeleteFileA(path.c_str());
    }
    void TearDown() override { DeleteFileA(path.c_str()); }

    std::string path;
    TempFolder product{"conflicts"};
};

TEST_F(ConflictList, NoConflictsAndNoFileLeavesAnEmptyFile) {
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    WriteFileConflicts(job);
    EXPECT_EQ("", ReadFileOr(path));
}

TEST_F(ConflictList, NoConflictsLeaveAnExistingFileAsItWas) {
    const std::string content =
        "[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n[other]\r\nk=v\r\n";
    ASSERT_TRUE(WriteFile(path, content));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    WriteFileConflicts(job);
    EXPECT_EQ(content, ReadFileOr(path));
}

TEST_F(ConflictList, OverwritesTheFirstSectionsInPlaceAndKeepsTheRest) {
    ASSERT_TRUE(WriteFile(path, "[file0]\r\nsrc=old0\r\ndst=oldd0\r\n"
                                "[file1]\r\nnote=kept\r\nsrc=old1\r\ndst=oldd1\r\n"
                                "[file2]\r\nsrc=old2\r\ndst=oldd2\r\n"));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\u\\a.dll", "C:\\p\\a.dll"}, {"C:\\u\\b.dll", "C:\\p\\b.dll"}};
    WriteFileConflicts(job);
    EXPECT_EQ("[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n"
              "[file1]\r\nnote=kept\r\nsrc=C:\\u\\b.dll\r\ndst=C:\\p\\b.dll\r\n"
              "[file2]\r\nsrc=old2\r\ndst=oldd2\r\n",
              ReadFileOr(path));
}

TEST_F(ConflictList, ValuesWithEqualsSignsAndSpacesAreWrittenUnchanged) {
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\My Files\\a=b.dll", "C:\\Program Files\\x = y\\a=b.dll"}};
    WriteFileConflicts(job);
    EXPECT_EQ("[file0]\r\nsrc=C:\\My Files\\a=b.dll\r\ndst=C:\\Program Files\\x = y\\a=b.dll\r\n",
              ReadFileOr(path));
}

// The earlier list is replaced, never rewritten in place: a second name made for
// it before the run keeps its content whole. A temporary file that an
// interrupted save left behind is not taken for the list and is gone afterwards.
TEST_F(ConflictList, ReplacesTheEarlierListWholeAndClearsALeftoverTemporary) {
    const std::string earlier = "[file0]\r\nsrc=old0\r\ndst=oldd0\r\n[file1]\r\nsrc=old1\r\n";
    const std::string secondName = path + ".second-name";
    const std::string temporary = ox_inifile::temporary_path_for(path);
    ASSERT_TRUE(WriteFile(path, earlier));
    ASSERT_TRUE(CreateHardLinkA(secondName.c_str(), path.c_str(), nullptr));
    ASSERT_TRUE(WriteFile(temporary, "[file5]\r\nsrc=from an interrupted sa"));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\u\\a.dll", "C:\\p\\a.dll"}};
    WriteFileConflicts(job);
    EXPECT_EQ("[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n[file1]\r\nsrc=old1\r\n",
              ReadFileOr(path));
    EXPECT_EQ(earlier, ReadFileOr(secondName));
    EXPECT_FALSE(FileExists(temporary));
    DeleteFileA(secondName.c_str());
}

} // namespace
