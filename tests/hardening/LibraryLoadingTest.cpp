// The program runs from a folder whose content downloaded packages replace, so a
// library lying beside it must never be loaded in place of the system's own.
#include "tests/hardening/CheckedProgram.h"
#include "tests/hardening/PeImage.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"
#include "tests/support/WineOverrides.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <set>

using namespace testing_support;

namespace {

// Libraries that Windows always maps from its own folder, whatever lies beside a
// program (the known DLLs), plus the API sets that the loader resolves itself.
bool IsKnownSystemLibrary(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::set<std::string> known = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "gdi32.dll",
        "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",
        "msvcrt.dll",   "normaliz.dll", "nsi.dll",     "ntdll.dll",    "ole32.dll",
        "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",  "sechost.dll",  "setupapi.dll",
        "shcore.dll",   "shell32.dll",  "shlwapi.dll", "user32.dll",   "wldap32.dll",
        "ws2_32.dll"};
    return known.count(name) > 0 || name.rfind("api-ms-win-", 0) == 0;
}

TEST(LibraryLoading, ProgramImportsOnlyKnownSystemLibraries) {
    std::string image;
    ASSERT_TRUE(ReadFile(CheckedProgramPath(), &image));
    const PeImage program(image);
    ASSERT_TRUE(program.IsValid());
    const std::vector<std::string> imports = program.ImportedLibraries();
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(IsKnownSystemLibrary(name))
            << name << " would be searched for beside the program";
}

std::string ConfigFolder() {
    return ProductDataFolder(false) + "config\\";
}

const char* const kPlantedLibraries[] = {"cabinet.dll", "bcrypt.dll", "comctl32.dll",
                                         "wintrust.dll", "crypt32.dll"};
const std::vector<std::string> kPlantedNames = {"cabinet", "bcrypt", "comctl32", "wintrust",
                                                "crypt32"};

TEST(LibraryLoading, LibrariesPlantedBesideTheProgramAreNeverLoaded) {
    TempFolder product{"planted"};
    for (const char* library : kPlantedLibraries)
        ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "PlantedLibrary.dll", product / library));
    ASSERT_TRUE(
        CopyProgram(ThisProgramFolder() + "UnsafeLoader.exe", product / "UnsafeLoader.exe"));
    ASSERT_TRUE(CopyProgram(CheckedProgramPath(), product / "Stowlark.exe"));
    PreferLibrariesBesideProgram forControl("UnsafeLoader.exe", kPlantedNames);
    PreferLibrariesBesideProgram forUpdater("Stowlark.exe", kPlantedNames);

    // The set-up is meaningful only if a careless program in the same folder does
    // pick the planted libraries up.
    ASSERT_EQ(0, RunProgram(product / "UnsafeLoader.exe",
                            "cabinet.dll bcrypt.dll comctl32.dll wintrust.dll crypt32.dll"));
    for (const char* library : kPlantedLibraries) {
        const std::string marker = product / library + ".loaded";
        ASSERT_TRUE(FileExists(marker)) << library << " was not picked up by the control loader";
        DeleteFileA(marker.c_str());
    }

    // A whole run with one package whose checksum is verified, one that goes
    // straight to extraction, and a program package, whose signature a signed
    // updater checks.
    ASSERT_TRUE(MakeFolders(product / "update"));
    ASSERT_TRUE(WriteFile(product / "update\\pack1.cab", "abc"));
    ASSERT_TRUE(WriteFile(product / "update\\pack2.cab", "abc"));
    ASSERT_TRUE(
        CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", product / "update\\tool.cab"));
    ASSERT_TRUE(WriteFile(product / "direct.go", ""));
    ASSERT_TRUE(MakeFolders(ConfigFolder()));
    ASSERT_TRUE(WriteFile(ConfigFolder() + "updatef.conf",
                          "[p]\r\nversion=pack1\r\nname=x.dat\r\ntype=0\r\nsize=3\r\n"
                          "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                          "\r\n[q]\r\nversion=pack2\r\nname=y.dat\r\ntype=0\r\nsize=3\r\n"
                          "[r]\r\nversion=tool\r\ntype=3\r\n"));
    EXPECT_EQ(0, RunProgram(product / "Stowlark.exe", "x"));
    EXPECT_TRUE(ConflictListIsSound(product.Path()));
    EXPECT_FALSE(FileExists(product / "direct.go")) << "the run did not take place";
    // The progress dialog, with the bar from the common-controls library, ran
    // until the finished message.
    EXPECT_EQ("", ReadFileOr(product / "direct.popup"));

    for (const char* library : kPlantedLibraries)
        EXPECT_FALSE(FileExists(product / library + ".loaded")) << library << " was loaded";
    DeleteFileA((ConfigFolder() + "updatef.conf").c_str());
}

} // namespace
