#pragma once

// What the whole-run tests share: a product laid out in a temporary folder, the
// run of the updater as a process, and what every run must leave.
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace e2e_testing {

using namespace testing_support;

inline bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name that the cleanup deletes in the update folder: one ending in ".cab",
// letter case aside.
inline bool IsCabinetName(const std::string& name) {
    return name.size() >= 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".cab") == 0;
}

// True while some process runs the program at this path.
inline bool ProgramRuns(const std::string& program) {
    std::vector<DWORD> ids(4096);
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return false;
    ids.resize(bytes / sizeof(DWORD));
    for (const DWORD id : ids) {
        CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        char image[MAX_PATH * 2] = {};
        DWORD size = sizeof(image);
        if (process && QueryFullProcessImageNameA(process.Get(), 0, image, &size) &&
            lstrcmpiA(image, program.c_str()) == 0)
            return true;
    }
    return false;
}

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> windows;
};

inline BOOL CALLBACK CollectWindowOfProcess(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.processId)
        search.windows.push_back(window);
    return TRUE;
}

// The top-level windows of a process: the hidden host and the progress dialog
// of a running updater.
inline std::vector<HWND> TopLevelWindowsOf(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

// The top-level window with this caption that belongs to the given process;
// other test programs may show windows of the same caption meanwhile.
inline HWND WindowOfProcess(DWORD processId, const wchar_t* caption) {
    for (const HWND window : TopLevelWindowsOf(processId)) {
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);
        if (lstrcmpW(text, caption) == 0)
            return window;
    }
    return nullptr;
}

// A text of the code page as the run log writes it: in UTF-8, each backslash
// doubled, each control byte as \xNN.
inline std::string Logged(const std::string& ansi) {
    std::string logged;
    for (const char c : AnsiToUtf8(ansi)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            logged += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
            logged += hex;
        } else {
            logged += c;
        }
    }
    return logged;
}

// A product folder with the updater, its start marker, the update folder, the
// post-install script (which leaves register.ran behind) and a stand-in for the
// main program (which logs its arguments to vantle.log), plus the manifest that
// the test composes.
class Product {
public:
    explicit Product(const std::string& folder) : folder(folder) {
        const std::string bin = ThisProgramFolder();
        EXPECT_TRUE(CopyProgram(bin + "Stowlark.exe", folder + "Stowlark.exe"));
        EXPECT_TRUE(CopyProgram(bin + "RecordingProgram.exe", folder + "vantle.exe"));
        EXPECT_TRUE(WriteFile(folder + "direct.go", ""));
        EXPECT_TRUE(MakeFolders(folder + "update"));
        EXPECT_TRUE(
            WriteFile(folder + "register.bat", "@echo off\r\necho ran> \"%~dp0register.ran\"\r\n"));
    }

    std::string Update(const std::string& name) const { return folder + "update\\" + name; }

    // A cabinet package carrying one file; listed with its true size unless a
    // size is given.
    void AddCabinet(const std::string& section, const std::string& version, int type,
                    const std::string& path, const std::string& name, const std::string& member,
                    const std::string& content, long size = -1) {
        EXPECT_TRUE(BuildCabinet(Update(version + ".cab"), {{member, content}}));
        List(section, version, type, path, name, size);
    }

    // A program package: a copy of a helper program under the package's name.
    void AddProgram(const std::string& section, const std::string& version,
                    const std::string& program) {
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + program, Update(version + ".cab")));
        List(section, version, 3, "", "", -1);
    }

    void List(const std::string& section, const std::string& version, int type,
              const std::string& path, const std::string& name, long size) {
        if (size < 0) {
            std::string content;
            size = ReadFile(Update(version + ".cab"), &content) ? static_cast<long>(content.size())
                                                                : 0;
        }
        manifest += "[" + section + "]\r\nversion=" + version + "\r\nname=" + name +
                    "\r\npath=" + path + "\r\ntype=" + std::to_string(type) +
                    "\r\nsize=" + std::to_string(size) + "\r\n";
    }

    const std::string folder;
    std::string manifest;
};

class WholeRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeFolders(configFolder));
        RemoveRunFiles();
        // The prefixes of the double-byte code pages keep the user's application
        // data below a folder named in the code page's characters (see
        // scripts/common.sh): a prefix that lost the setting must not pass unseen.
        if (std::getenv("STOWLARK_CODE_PAGE") != nullptr && GetACP() != 1252) {
            ASSERT_NE(std::string::npos, userData.find(CodePageName())) << userData;
        }
    }
    void TearDown() override {
        RemoveRunFiles();
        for (const std::string& folder : dataFoldersMade)
            RemoveTree(folder);
    }

    // Each test reads the run log of its own runs alone.
    void RemoveRunFiles() {
        DeleteFileA(manifestPath.c_str());
        DeleteFileA(conflictList.c_str());
        SetFileAttributesA(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(logPath.c_str());
        DeleteFileA((configFolder + "stowlark.old.log").c_str());
    }

    // A folder below one of the product's data folders, removed after the test.
    std::string DataFolder(const std::string& base, const std::string& name) {
        const std::string folder = base + name;
        EXPECT_TRUE(MakeFolders(folder));
        dataFoldersMade.push_back(folder);
        return folder + "\\";
    }

    long Run(const Product& product) {
        EXPECT_TRUE(product.manifest.empty() || WriteFile(manifestPath, product.manifest));
        const long exitCode = RunProgram(product.folder + "Stowlark.exe", "update", 120000);
        EXPECT_TRUE(ConflictListIsSound(product.folder));
        return exitCode;
    }

    // What every run leaves, whatever became of its packages.
    void ExpectRunEnded(const Product& product) {
        const std::string& folder = product.folder;
        EXPECT_FALSE(PathExists(folder + "direct.go"));
        EXPECT_EQ("", ReadFileOr(folder + "direct.popup"));
        EXPECT_TRUE(WaitForFile(folder + "vantle.log"));
        // Every start of the main program came before the updater ended: once none
        // of them runs, the log holds all the lines it will ever get.
        EXPECT_TRUE(WaitUntil([&] { return !ProgramRuns(folder + "vantle.exe"); }, 30000));
        EXPECT_EQ("auto_run\n", ReadFileOr(folder + "vantle.log")) << "started exactly once";
        // The script may have made its record and not yet written it.
        EXPECT_TRUE(WaitForContent(folder + "register.ran", "ran\r\n"))
            << ReadFileOr(folder + "register.ran");
        EXPECT_FALSE(PathExists(manifestPath));
        for (const std::string& name : ListFolder(folder + "update"))
            EXPECT_FALSE(IsCabinetName(name)) << name << " should be gone";
    }

    const std::string userData = ProductDataFolder(false);
    const std::string commonData = ProductDataFolder(true);
    const std::string configFolder = userData + "config\\";
    const std::string manifestPath = configFolder + "updatef.conf";
    const std::string conflictList = configFolder + "fileconflict.conf";
    const std::string logPath = configFolder + "stowlark.log";
    // The product folder's name holds characters of the code page.
    TempFolder temp{"run " + CodePageName()};
    std::vector<std::string> dataFoldersMade;
};

} // namespace e2e_testing
