// Whole update runs: the program runs as a process of its own in a product folder
// laid out in a temporary folder, with the manifest in the per-user configuration
// folder of the prefix; every file is checked once the process has ended.
#include "platform/AnsiText.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::string UserConfigFolder() {
    char appData[MAX_PATH + 1] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    return std::string(appData) + "\\corvessa\\Quillmark Lite\\config\\";
}

// Waits for a file that a process started by the updater writes; the updater
// does not wait for such processes, so they may finish after it.
bool WaitForFile(const std::string& path, DWORD timeoutMs = 10000) {
    for (DWORD waited = 0; !FileExists(path) && waited < timeoutMs; waited += 20)
        Sleep(20);
    return FileExists(path);
}

class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeFolders(configFolder));
        RemoveRunFiles();
        LayOut(product.Path());
    }
    void TearDown() override { RemoveRunFiles(); }

    void RemoveRunFiles() {
        DeleteFileA(manifest.c_str());
        DeleteFileA(conflictList.c_str());
    }

    // The executable, its start marker, the update folder, the post-install
    // script (which leaves register.ran behind) and the main program's stand-in.
    static void LayOut(const std::string& folder) {
        const std::string bin = ThisProgramFolder();
        ASSERT_TRUE(CopyProgram(bin + "Stowlark.exe", folder + "Stowlark.exe"));
        ASSERT_TRUE(CopyProgram(bin + "RecordingProgram.exe", folder + "vantle.exe"));
        ASSERT_TRUE(WriteFile(folder + "direct.go", ""));
        ASSERT_TRUE(MakeFolders(folder + "update"));
        ASSERT_TRUE(
            WriteFile(folder + "register.bat", "@echo off\r\necho ran> \"%~dp0register.ran\"\r\n"));
    }

    long RunUpdate(const std::string& folder) {
        return RunProgram(folder + "Stowlark.exe", "update", 120000);
    }

    // What every run leaves, whatever became of its packages.
    void ExpectRunEnded(const std::string& folder) {
        EXPECT_FALSE(PathExists(folder + "direct.go"));
        EXPECT_EQ("", ReadFileOr(folder + "direct.popup"));
        EXPECT_TRUE(WaitForFile(folder + "vantle.log"));
        Sleep(200);
        EXPECT_EQ("auto_run\n", ReadFileOr(folder + "vantle.log")) << "started exactly once";
        EXPECT_TRUE(WaitForFile(folder + "register.ran"));
        EXPECT_FALSE(FileExists(manifest));
    }

    static bool PathExists(const std::string& path) {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    const std::string configFolder = UserConfigFolder();
    const std::string manifest = configFolder + "updatef.conf";
    const std::string conflictList = configFolder + "fileconflict.conf";
    TempFolder product{"run"};
};

TEST_F(UpdateRun, WithoutPackagesStillEndsAndRestartsTheMainProgram) {
    ASSERT_TRUE(WriteFile(product / "direct.popup", "left by the main program"));
    EXPECT_EQ(0, RunUpdate(product.Path()));
    ExpectRunEnded(product.Path());
    EXPECT_EQ("", ReadFileOr(conflictList));
}

TEST_F(UpdateRun, WithoutTheMainProgramEndsQuietly) {
    ASSERT_TRUE(DeleteFileA((product / "vantle.exe").c_str()));
    EXPECT_EQ(0, RunUpdate(product.Path()));
    EXPECT_FALSE(PathExists(product / "direct.go"));
    EXPECT_EQ("", ReadFileOr(product / "direct.popup"));
    EXPECT_TRUE(WaitForFile(product / "register.ran"));
}

// The first name of the ANSI code page in force that is not plain ASCII; Wine
// takes the code page from the locale it runs in (1252 by default, 936 under a
// Chinese locale).
std::string NonAsciiFolderName() {
    for (const std::wstring& name : {std::wstring(L"W\u00f6rterbuch \u00e9t\u00e9"),
                                     std::wstring(L"\u8bcd\u5178\u66f4\u65b0")}) {
        const std::string ansi = WideToAnsi(name);
        if (AnsiToWide(ansi) == name)
            return ansi;
    }
    return {};
}

TEST_F(UpdateRun, InstallFolderWithNonAsciiNameOfTheCodePage) {
    const std::string name = NonAsciiFolderName();
    if (name.empty())
        GTEST_SKIP() << "code page " << GetACP() << " has none of the test's names";
    std::printf("code page %u, folder %s\n", GetACP(), name.c_str());
    const std::string folder = product / name + "\\";
    ASSERT_TRUE(MakeFolders(folder));
    LayOut(folder);
    EXPECT_EQ(0, RunUpdate(folder));
    ExpectRunEnded(folder);
    EXPECT_FALSE(PathExists(product / "direct.popup"));
}

} // namespace
