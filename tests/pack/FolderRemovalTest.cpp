#include "pack/FileFacts.h"
#include "tests/pack/PackerRun.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace pack_testing;
using namespace testing_support;

namespace {

// Links that another user put into a work folder, or in its place, lead to
// that user's folders: the removal takes the work folder's own files and
// never anything a link points to, an empty folder included.
TEST(FolderRemoval, NeverFollowsAFolderLink) {
    TempFolder work{"packwork"};
    TempFolder others{"packothers"};
    ASSERT_TRUE(MakeFolders(others / "documents"));
    ASSERT_TRUE(MakeFolders(others / "empty"));
    ASSERT_TRUE(MakeFolders(work / "made\\deeper"));
    ASSERT_TRUE(WriteFile(others / "documents\\letter.txt", "dear"));
    ASSERT_TRUE(WriteFile(work / "made\\own.txt", "own"));
    ASSERT_TRUE(WriteFile(work / "made\\deeper\\locked.txt", "own"));
    ASSERT_TRUE(
        SetFileAttributesA((work / "made\\deeper\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string links[] = {work / "made\\documents", work / "made\\deeper\\empty",
                                 work / "whole"};
    ASSERT_TRUE(PlantFolderLink(links[0], others / "documents"));
    ASSERT_TRUE(PlantFolderLink(links[1], others / "empty"));
    ASSERT_TRUE(PlantFolderLink(links[2], others / "empty"));

    RemoveFolderTree(work / "made\\");
    RemoveFolderTree(work / "whole\\");

    EXPECT_EQ("dear", ReadFileOr(others / "documents\\letter.txt"));
    EXPECT_TRUE(FolderExists(others / "empty"));
    EXPECT_FALSE(FileExists(work / "made\\own.txt"));
    EXPECT_FALSE(FileExists(work / "made\\deeper\\locked.txt"));
    for (const std::string& link : links)
        RemoveFolderLink(link);
}

} // namespace
