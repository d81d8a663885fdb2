// Whole update runs: the program runs as a process of its own in a product folder
// laid out in a temporary folder, with the manifest in the per-user configuration
// folder of the prefix; every file is checked once the process has ended.
#include "engine/UpdateMessages.h"
#include "tests/e2e/WholeRun.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

using namespace e2e_testing;

namespace {

TEST_F(WholeRun, EveryPackageTypeInOneRun) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    const std::string dicts = q + "Plugin\\VAZara08\\DICTS\\";
    ASSERT_TRUE(MakeFolders(q + "docs"));
    ASSERT_TRUE(WriteFile(q + "docs\\readme.txt", "old readme"));
    ASSERT_TRUE(MakeFolders(dicts + "english"));
    const std::string shared = DataFolder(commonData, "shared");
    const std::string profile = DataFolder(userData, "profile");

    product.AddCabinet("readme", "readme-2", 0, "docs\\", "readme.txt", "readme.txt", "new readme");
    product.AddCabinet("dict", "dict-7", 1, "english\\", "english.dict", "english.dict", "words");
    product.AddProgram("tool", "tool-1", "RecordingProgram.exe");
    product.AddCabinet("shared", "shared-3", 4, "shared\\", "shared.ini", "shared.ini", "[all]");
    product.AddCabinet("user", "user-5", 5, "profile\\", "user.ini", "user.ini", "[me]");
    // No DICTS\fonts folder: this copy fails and is listed as a conflict.
    product.AddCabinet("fonts", "fonts-9", 1, "fonts\\", "serif.font", "serif.font", "glyphs");
    // Names in the code page's characters, under the double-byte ones with 0x5C
    // as trail bytes.
    const std::string named = CodePageName() + ".dat";
    product.AddCabinet("named", "named-0", 0, "docs\\", named, named, "named in docs");
    product.AddCabinet("named-shared", "named-4", 4, "shared\\", named, named, "named shared");

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);

    EXPECT_EQ("new readme", ReadFileOr(q + "docs\\readme.txt"));
    EXPECT_FALSE(PathExists(q + "docs\\readme.txtrename_file"));
    EXPECT_EQ("words", ReadFileOr(dicts + "english\\english.dict"));
    EXPECT_TRUE(FolderExists(q + "english")) << "package folders are made below the install folder";
    EXPECT_EQ("\n", ReadFileOr(product.Update("tool-1.log"))) << "the program ran, once";
    EXPECT_EQ("[all]", ReadFileOr(shared + "shared.ini"));
    EXPECT_EQ("[all]", ReadFileOr(q + "shared\\shared.ini"));
    EXPECT_EQ("[me]", ReadFileOr(profile + "user.ini"));
    EXPECT_EQ("[me]", ReadFileOr(q + "profile\\user.ini"));
    EXPECT_EQ("named in docs", ReadFileOr(q + "docs\\" + named));
    EXPECT_EQ("named shared", ReadFileOr(shared + named));
    EXPECT_EQ("named shared", ReadFileOr(q + "shared\\" + named));

    EXPECT_FALSE(PathExists(dicts + "fonts\\serif.font"));
    EXPECT_EQ("glyphs", ReadFileOr(product.Update("serif.font"))) << "kept for the conflict";
    EXPECT_EQ("[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + dicts +
                  "fonts\\serif.font\r\n",
              ReadFileOr(conflictList));
    EXPECT_EQ((std::vector<std::string>{"serif.font", "tool-1.log"}), ListFolder(q + "update"));
}

TEST_F(WholeRun, WithoutPackagesEndsAsUsualAndEmptiesThePopupMarker) {
    Product product(temp.Path());
    ASSERT_TRUE(WriteFile(product.folder + "direct.popup", "left by the main program"));
    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("", ReadFileOr(conflictList));
}

TEST_F(WholeRun, EveryPackageFailingStillEndsAsUsual) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    ASSERT_TRUE(MakeFolders(q + "data"));
    ASSERT_TRUE(WriteFile(q + "data\\main.dat", "old"));
    product.AddCabinet("wrong-size", "pack1", 0, "data\\", "main.dat", "main.dat", "new", 1);
    product.List("missing", "pack2", 0, "data\\", "main.dat", 100);
    ASSERT_TRUE(WriteFile(product.Update("pack3.cab"), "not a cabinet"));
    product.List("not-a-cabinet", "pack3", 0, "data\\", "main.dat", -1);
    ASSERT_TRUE(WriteFile(product.Update("pack4.cab"), "not a program"));
    product.List("not-a-program", "pack4", 3, "", "", -1);

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("old", ReadFileOr(q + "data\\main.dat"));
    EXPECT_EQ((std::vector<std::string>{"main.dat"}), ListFolder(q + "data"));
    EXPECT_TRUE(ListFolder(q + "update").empty());
    EXPECT_EQ("", ReadFileOr(conflictList));
}

// While a slow program package holds the run, the user presses Enter and Escape
// and asks the dialog to close, and the start marker is placed again: the run
// goes on to its end regardless and removes the marker when its window goes.
TEST_F(WholeRun, InputDuringTheRunChangesNothing) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    // Sections are applied in the order of their names: "then" comes after "slow".
    product.AddProgram("slow", "slow-1", "PauseProgram.exe");
    product.AddCabinet("then", "after-1", 0, "", "after.txt", "after.txt", "installed last");
    ASSERT_TRUE(WriteFile(manifestPath, product.manifest));

    ChildProcess updater(q + "Stowlark.exe", "\"" + q + "Stowlark.exe\" update");
    ASSERT_TRUE(updater.Started());
    ASSERT_TRUE(WaitForFile(product.Update("slow-1.log"), 30000));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (dialog = WindowOfProcess(updater.Id(), L"Quillmark")) != nullptr; }, 30000));
    PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WriteFile(q + "direct.go", "placed again"));

    DWORD exitCode = 1;
    ASSERT_TRUE(updater.Wait(60000, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_TRUE(ConflictListIsSound(q));
    ExpectRunEnded(product);
    EXPECT_EQ("installed last", ReadFileOr(q + "after.txt"));
}

// Any process on the desktop can post the worker's finished message to the
// updater's windows. While a slow program package holds the run, it must not end
// the run (the worker would be stopped inside the package): the popup marker
// appears only once the package after it is installed.
TEST_F(WholeRun, FinishedMessageFromOutsideDoesNotEndTheRun) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    // Sections are applied in the order of their names. Together the two
    // programs outlast the 2000 ms that the dialog's end would give the worker.
    product.AddProgram("slow", "slow-1", "PauseProgram.exe");
    product.AddProgram("slower", "slow-2", "PauseProgram.exe");
    product.AddCabinet("then", "after-1", 0, "", "after.txt", "after.txt", "installed last");
    ASSERT_TRUE(WriteFile(manifestPath, product.manifest));

    ChildProcess updater(q + "Stowlark.exe", "\"" + q + "Stowlark.exe\" update");
    ASSERT_TRUE(updater.Started());
    ASSERT_TRUE(WaitForFile(product.Update("slow-1.log"), 30000));
    const std::vector<HWND> windows = TopLevelWindowsOf(updater.Id());
    ASSERT_FALSE(windows.empty());
    for (const HWND window : windows) {
        PostMessageW(window, WM_UPDATE_FINISHED, 0, 0);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_UPDATE_FINISHED, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
        // The sent message has been handled. Read in this order, a popup marker
        // without after.txt shows a run that ended before its last package.
        const bool popupPlaced = PathExists(q + "direct.popup");
        const bool lastInstalled = PathExists(q + "after.txt");
        EXPECT_FALSE(popupPlaced && !lastInstalled) << "the run ended during the slow package";
    }

    DWORD exitCode = 1;
    ASSERT_TRUE(updater.Wait(60000, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_TRUE(ConflictListIsSound(q));
    ExpectRunEnded(product);
    EXPECT_EQ("\n", ReadFileOr(product.Update("slow-1.log"))) << "the slow package ran, once";
    EXPECT_EQ("\n", ReadFileOr(product.Update("slow-2.log"))) << "the next one ran, once";
    EXPECT_EQ("installed last", ReadFileOr(q + "after.txt"));
}

TEST_F(WholeRun, WithoutTheMainProgramEndsQuietly) {
    Product product(temp.Path());
    ASSERT_TRUE(DeleteFileA((product.folder + "vantle.exe").c_str()));
    EXPECT_EQ(0, Run(product));
    EXPECT_FALSE(PathExists(product.folder + "direct.go"));
    EXPECT_EQ("", ReadFileOr(product.folder + "direct.popup"));
    EXPECT_TRUE(WaitForFile(product.folder + "register.ran"));
}

// A folder named in the code page's characters inside the product's parent,
// which must not take the markers of a path cut short.
TEST_F(WholeRun, InstallFolderWithNonAsciiNameOfTheCodePage) {
    const std::string folder = temp / CodePageName() + "\\";
    ASSERT_TRUE(MakeFolders(folder));
    Product product(folder);
    product.AddCabinet("readme", "readme-2", 0, "docs\\", "readme.txt", "readme.txt", "new");

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("new", ReadFileOr(folder + "docs\\readme.txt"));
    EXPECT_FALSE(PathExists(temp / "direct.popup"));
}

} // namespace
