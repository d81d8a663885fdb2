// Whole runs of packages that bring folders of their own: the folders of a
// package's `path` are made below the install folder and below the folder of
// the package's type, so a new dictionary or data sub-folder is installed into,
// not reported as a conflict. The type's folder itself is never made.
#include "tests/e2e/WholeRun.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e_testing;

namespace {

TEST_F(WholeRun, PackagesInstallIntoFoldersOfTheirOwn) {
    const std::string dicts = "Plugin\\VAZara08\\DICTS\\";
    // Removed after the test, with all the runs made below them.
    DataFolder(commonData, "shared");
    DataFolder(userData, "profile");
    const struct {
        const char* what;
        int type;
        std::string path;
        std::string base; // of the destination; empty: below the install folder
    } cases[] = {
        {"a new dictionary", 1, "english\\", dicts},
        {"a dictionary two folders deep", 1, "new\\deeper\\", dicts},
        {"below the install folder", 0, "docs\\new\\", ""},
        {"below the install folder, type 6", 6, "tools\\", ""},
        {"all users", 4, "shared\\new\\", commonData},
        {"this user", 5, "profile\\new\\deeper\\", userData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveRunFiles();
        TempFolder folder{"folders " + CodePageName()};
        Product product(folder.Path());
        const std::string& q = product.folder;
        ASSERT_TRUE(MakeFolders(q + dicts));
        const bool dataFolder = c.type == 4 || c.type == 5;
        const std::string destination = (dataFolder ? c.base : q + c.base) + c.path + "new.dat";
        product.AddCabinet("new", "new-1", c.type, c.path, "new.dat", "new.dat", "new content");

        EXPECT_EQ(0, Run(product));
        ExpectRunEnded(product);
        EXPECT_EQ("new content", ReadFileOr(destination));
        // The named copy of the data-folder types needs them, as every type did.
        EXPECT_TRUE(FolderExists(q + c.path)) << "made below the install folder too";
        if (dataFolder) {
            EXPECT_EQ("new content", ReadFileOr(q + c.path + "new.dat")) << "the named copy";
        }
        EXPECT_EQ("", ReadFileOr(conflictList));
        EXPECT_EQ(std::string::npos, ReadFileOr(logPath).find("conflict ")) << ReadFileOr(logPath);
        RemoveTree(commonData + "shared\\new");
        RemoveTree(userData + "profile\\new");
    }
}

// Without the dictionary folder the package's folders are not made below it:
// the copy fails as before and is listed, and nothing appears where the
// dictionary folder belongs.
TEST_F(WholeRun, TheTypesOwnFolderIsNeverMade) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    product.AddCabinet("fonts", "fonts-9", 1, "fonts\\", "serif.font", "serif.font", "glyphs");

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_FALSE(PathExists(q + "Plugin"));
    EXPECT_TRUE(FolderExists(q + "fonts"));
    EXPECT_EQ("[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + q +
                  "Plugin\\VAZara08\\DICTS\\fonts\\serif.font\r\n",
              ReadFileOr(conflictList));
}

} // namespace
