// A whole update run as the worker drives it: construct the job from the
// manifest on disk, apply, clean up, destroy.
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "install/FileConflictList.h"
#include "platform/AnsiText.h"
#include "tests/engine/JobFixture.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace engine_testing;
using namespace testing_support;

namespace {

// The run reads its manifest from the user's configuration folder and writes the conflict list
// there, so both are cleared around each test.
class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override { RemoveProductDataFolders(); }
    void TearDown() override { RemoveProductDataFolders(); }
};

// The manifest has to state each cabinet's size, which is known only once the cabinet is built.
std::string SizeText(const std::string& path) {
    std::string content;
    ReadFile(path, &content);
    return std::to_string(content.size());
}

// Three packages take three ways through one run. The first replaces data\main.dat, the second
// unpacks but finds no target folder, and the third has no cabinet. No section names stray.cab,
// and it must be gone at the end too.
TEST_F(UpdateRun, FromManifestToConflictList) {
    TempFolder product{"run"};
    ASSERT_TRUE(MakeFolders(product / "update"));
    ASSERT_TRUE(MakeFolders(product / "data"));
    ASSERT_TRUE(WriteFile(product / "data\\main.dat", "old"));
    ASSERT_TRUE(BuildCabinet(product / "update\\pack1.cab", {{"main.dat", "new main"}}));
    ASSERT_TRUE(BuildCabinet(product / "update\\pack2.cab", {{"words.dic", "new words"}}));
    ASSERT_TRUE(BuildCabinet(product / "update\\stray.cab", {{"x", "x"}}));
    ASSERT_TRUE(MakeFolders(UserConfigFolder()));
    // Type 0 places a file under the product folder, type 1 under the dictionary folder. The name
    // main.dat.cab ends up as data\main.dat, without the .cab.
    ASSERT_TRUE(WriteFile(ManifestPath(), "[main]\nversion=pack1\npath=data\\\nname=main.dat.cab\n"
                                          "type=0\nsize=" +
                                              SizeText(product / "update\\pack1.cab") +
                                              "\n"
                                              "[dict]\nversion=pack2\npath=dict\\\nname=words.dic\n"
                                              "type=1\nsize=" +
                                              SizeText(product / "update\\pack2.cab") +
                                              "\n"
                                              "[gone]\nversion=pack3\ntype=0\nsize=5\n"));
    MessageWindow window;
    std::vector<FileConflict> conflicts;
    {
        // The constructor reads the manifest, so the count is 3 before anything is applied. The
        // manifest and the cabinets must be on disk by now.
        UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
        ASSERT_EQ(3, job.PackageCount());
        job.Apply();
        ASSERT_TRUE(WriteFileConflicts(job));
        job.Cleanup();
        // Copied out because the job is destroyed at the end of this block, and the checks below
        // look at what is left after that.
        conflicts = job.fileConflicts;
    }
    // The numbers are the package's position and the total. The second package counts as done
    // although its file couldn't be copied: that becomes a conflict, not a failed package.
    EXPECT_EQ((std::vector<MessageWindow::Message>{
                  {WM_PACKAGE_DONE, 1, 3}, {WM_PACKAGE_DONE, 2, 3}, {WM_PACKAGE_FAILED, 3, 3}}),
              window.Take());
    EXPECT_EQ("new main", ReadFileOr(product / "data\\main.dat"));
    // The dictionary folder has no dict folder: the copy failed, its source stays
    // for the conflict list.
    EXPECT_EQ(std::vector<std::string>{"words.dic"}, ListFolder(product / "update"));
    // The source is the unpacked file still in the update folder, and the destination is the place
    // it couldn't be copied to.
    ASSERT_EQ(1u, conflicts.size());
    EXPECT_EQ(product / "update\\words.dic", conflicts[0].src);
    EXPECT_EQ(product / "Plugin\\VAZara08\\DICTS\\dict\\words.dic", conflicts[0].dst);
    EXPECT_FALSE(FileExists(ManifestPath()));
    const std::string list = ReadFileOr(UserConfigFolder() + "fileconflict.conf");
    EXPECT_NE(std::string::npos, list.find("[file0]")) << list;
    EXPECT_NE(std::string::npos, list.find("src=" + conflicts[0].src)) << list;
    EXPECT_NE(std::string::npos, list.find("dst=" + conflicts[0].dst)) << list;
    EXPECT_EQ(std::string::npos, list.find("[file1]")) << list;
    EXPECT_TRUE(ConflictListIsSound(product.Path()));
}

} // namespace
