// Whole update runs: the program runs as a process of its own in a product folder
// laid out in a temporary folder, with the manifest in the per-user configuration
// folder of the prefix; every file is checked once the process has ended.
#include "engine/UpdateMessages.h"
#include "platform/AnsiText.h"
#include "platform/NarrowPath.h"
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
    // Held open without sharing through the run: this copy fails and is listed
    // as a conflict.
    ASSERT_TRUE(MakeFolders(dicts + "fonts"));
    ASSERT_TRUE(WriteFile(dicts + "fonts\\serif.font", "old glyphs"));
    CHandle held(CreateFileA((dicts + "fonts\\serif.font").c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    product.AddCabinet("fonts", "fonts-9", 1, "fonts\\", "serif.font", "serif.font", "glyphs");
    // Names in the code page's characters, under the double-byte ones with 0x5C
    // as trail bytes.
    const std::string named = CodePageName() + ".dat";
    product.AddCabinet("named", "named-0", 0, "docs\\", named, named, "named in docs");
    product.AddCabinet("named-shared", "named-4", 4, "shared\\", named, named, "named shared");

    EXPECT_EQ(0, Run(product));
    held.Close();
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

    EXPECT_EQ("old glyphs", ReadFileOr(dicts + "fonts\\serif.font"));
    EXPECT_TRUE(ConflictListIsSound(q, {{dicts + "fonts\\serif.font", "glyphs"}}));
    EXPECT_EQ("[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + dicts +
                  "fonts\\serif.font\r\n",
              ReadFileOr(conflictList));
    EXPECT_EQ((std::vector<std::string>{"serif.font", "tool-1.log"}), ListFolder(q + "update"));
}

// The pending name is that of the updater's own durable saves: a file of that
// name beside the manifest, which the updater never writes, must not take the
// manifest's place.
TEST_F(WholeRun, AStrayPendingManifestNeverReplacesTheManifest) {
    Product product(temp.Path());
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
    product.AddCabinet("readme", "readme-2", 0, "", "readme.txt", "readme.txt", "new readme");
    product.AddCabinet("other", "other-2", 0, "", "other.txt", "other.txt", "other");
    const std::string pending = manifestPath + ".pending";
    const std::string stray = "[other]\r\nversion=other-2\r\ntype=0\r\nname=other.txt\r\n";
    ASSERT_TRUE(WriteFile(pending, stray));
    const std::string manifest = product.manifest;
    const size_t other = manifest.find("[other]");
    ASSERT_NE(std::string::npos, other);
    product.manifest = manifest.substr(0, other);

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_FALSE(PathExists(product.folder + "other.txt"));
    EXPECT_EQ(stray, ReadFileOr(pending)) << "not the updater's to touch";
    DeleteFileA(pending.c_str());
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

namespace {

// What a run puts in place is what the manifest meant, and every entry of the
// conflict list promises the product exactly what its package carried. Each
// package is one case; sections are applied in the order they are listed.
TEST_F(WholeRun, WhatARunPutsInPlaceIsWhatTheManifestMeant) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    const std::string profile = DataFolder(userData, "profile");
    const std::string shared = DataFolder(commonData, "shared");

    // A target that names a folder, also once the ".cab" rule has cut it.
    ASSERT_TRUE(MakeFolders(q + "docs") && MakeFolders(q + "Plugin") && MakeFolders(q + "profile"));
    ASSERT_TRUE(WriteFile(q + "docs\\inside.txt", "the user's document"));
    product.AddCabinet("a-folder", "folder-1", 0, "", "docs", "docs", "a file");
    product.AddCabinet("b-cut-folder", "folder-2", 0, "", "Plugin.cab", "Plugin", "a file");
    // Names that only the cut makes unsafe.
    product.AddCabinet("c-cut-dots", "dots-1", 4, "a\\b\\", "...cab", "..", "x");
    product.AddCabinet("d-cut-blank", "blank-1", 0, "", "x .cab", "x ", "x");
    // The install-folder copy of a type-5 package is refused (read-only), and its
    // member's name differs in letter case from the manifest's.
    ASSERT_TRUE(WriteFile(q + "profile\\Main.dat", "old main"));
    ASSERT_TRUE(SetFileAttributesA((q + "profile\\Main.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    product.AddCabinet("e-case", "case-1", 5, "profile\\", "Main.dat", "main.dat", "new main");
    // Two packages carry a member of the same name; the first one's copy fails.
    product.AddCabinet("f-first", "index-1", 1, "nowhere\\", "index.dat", "index.dat", "first");
    product.AddCabinet("g-second", "index-2", 0, "", "index.dat", "index.dat", "second");
    // A member that does not carry the target's name.
    product.AddCabinet("h-other-name", "other-1", 4, "shared\\", "a.dat", "b.dat", "b");
    // A target inside the updater's own folder.
    product.AddCabinet("i-in-update", "inside-1", 0, "update\\", "x.dat", "x.dat", "x");
    // A target held open by a program that shares reading and writing.
    ASSERT_TRUE(WriteFile(q + "held.dat", "old held"));
    product.AddCabinet("j-shared", "held-1", 0, "", "held.dat", "held.dat", "new held");
    // A product file under the copy's temporary name, and a read-only leftover
    // of an earlier extraction under the member's name.
    ASSERT_TRUE(WriteFile(q + "~stowlark.tmp", "the product's own"));
    ASSERT_TRUE(WriteFile(product.Update("left.dat"), "earlier leftover"));
    ASSERT_TRUE(SetFileAttributesA(product.Update("left.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    product.AddCabinet("k-left", "left-1", 0, "", "left.dat", "left.dat", "new left");
    // An entry an earlier run left: a member of its source's name moves the
    // source, and the entry follows it.
    ASSERT_TRUE(WriteFile(product.Update("kept.dat"), "earlier promise"));
    product.AddCabinet("l-kept", "kept-1", 0, "", "kept.dat", "kept.dat", "new kept");
    ASSERT_TRUE(WriteFile(conflictList, "[file7]\r\nsrc=" + product.Update("kept.dat") +
                                            "\r\ndst=" + q + "kept-target.dat\r\n"));
    // A read-only leftover of an interrupted save of the list.
    ASSERT_TRUE(WriteFile(conflictList + ".tmp", "[half"));
    ASSERT_TRUE(SetFileAttributesA((conflictList + ".tmp").c_str(), FILE_ATTRIBUTE_READONLY));

    {
        CHandle held(CreateFileA((q + "held.dat").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(0, Run(product));
    }
    ExpectRunEnded(product);
    SetFileAttributesA((q + "profile\\Main.dat").c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ("the user's document", ReadFileOr(q + "docs\\inside.txt"));
    EXPECT_TRUE(FolderExists(q + "Plugin"));
    EXPECT_FALSE(PathExists(q + "docsrename_file") || PathExists(q + "Pluginrename_file"));
    EXPECT_FALSE(PathExists(q + "a\\b\\..") && PathExists(q + "x "));
    EXPECT_EQ("old main", ReadFileOr(q + "profile\\Main.dat"));
    EXPECT_EQ("new main", ReadFileOr(profile + "Main.dat"));
    EXPECT_EQ("second", ReadFileOr(q + "index.dat"));
    EXPECT_FALSE(PathExists(shared + "a.dat") || PathExists(q + "shared\\a.dat"));
    EXPECT_FALSE(PathExists(product.Update("x.dat")));
    EXPECT_EQ("new held", ReadFileOr(q + "held.dat"));
    EXPECT_EQ("the product's own", ReadFileOr(q + "~stowlark.tmp"));
    EXPECT_EQ("new left", ReadFileOr(q + "left.dat"));
    EXPECT_EQ("new kept", ReadFileOr(q + "kept.dat"));

    // Every entry, this run's and the earlier one, holds what its package
    // carried for its destination.
    const CarriedContent carried = {
        {q + "profile\\Main.dat", "new main"},
        {q + "Plugin\\VAZara08\\DICTS\\nowhere\\index.dat", "first"},
        {q + "kept-target.dat", "earlier promise"},
    };
    EXPECT_TRUE(ConflictListIsSound(q, carried));
    EXPECT_EQ(carried.size(), ReadConflictList().size()) << ReadFileOr(conflictList);
}

} // namespace

namespace {

// An install folder whose name the code page cannot hold: its narrow form by
// best fit names another folder (under 1252 the full-width Q becomes "Q"). The
// run works in the folder the system named, through its short form, and never
// touches the other one.
TEST_F(WholeRun, InstallFolderTheCodePageCannotHold) {
    if (GetACP() == CP_UTF8)
        GTEST_SKIP() << "UTF-8 holds every name a folder can have";
    const std::wstring name = GetACP() == 1252 ? L"\xFF31uillmark" : L"\x0E01 Quillmark";
    const std::wstring wideFolder = AnsiToWide(temp.Path()) + name + L"\\";
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
    std::string folder;
    ASSERT_TRUE(SystemPathToAnsi(wideFolder, &folder));
    ASSERT_NE(AnsiToWide(folder), wideFolder) << "the test needs a name the code page cannot hold";
    Product product(folder);
    product.AddCabinet("readme", "readme-2", 0, "docs\\", "readme.txt", "readme.txt", "new");
    ASSERT_TRUE(WriteFile(manifestPath, product.manifest));

    // The folder that best fit would name instead, laid out like a product.
    const std::string bestFit = WideToAnsi(wideFolder);
    const bool hasDecoy = bestFit.find('?') == std::string::npos;
    if (hasDecoy) {
        ASSERT_TRUE(MakeFolders(bestFit + "update") && MakeFolders(bestFit + "docs"));
        ASSERT_TRUE(WriteFile(bestFit + "direct.go", "another product's marker"));
        ASSERT_TRUE(WriteFile(bestFit + "docs\\readme.txt", "another product's readme"));
        ASSERT_TRUE(CopyFileA(product.Update("readme-2.cab").c_str(),
                              (bestFit + "update\\readme-2.cab").c_str(), FALSE));
    }

    std::wstring commandLine = L"\"" + wideFolder + L"Stowlark.exe\" update";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW((wideFolder + L"Stowlark.exe").c_str(), &commandLine[0], nullptr,
                               nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    CloseHandle(info.hThread);
    const CHandle process(info.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), 120000));
    DWORD exitCode = 1;
    GetExitCodeProcess(process.Get(), &exitCode);
    EXPECT_EQ(0u, exitCode);
    EXPECT_TRUE(ConflictListIsSound(folder));
    ExpectRunEnded(product);
    EXPECT_EQ("new", ReadFileOr(folder + "docs\\readme.txt"));
    if (hasDecoy) {
        EXPECT_EQ("another product's marker", ReadFileOr(bestFit + "direct.go"));
        EXPECT_EQ("another product's readme", ReadFileOr(bestFit + "docs\\readme.txt"));
        EXPECT_TRUE(FileExists(bestFit + "update\\readme-2.cab"));
        EXPECT_FALSE(PathExists(bestFit + "direct.popup"));
    }
}

} // namespace
