// Installing a package's file over its target, and starting program packages.
#include "install/PackageInstaller.h"

#include "install/CopyIntoPlace.h"

#include "engine/UpdateJob.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

// Files registered for deletion or renaming at the next restart, as the system
// keeps them.
std::wstring PendingRenames() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::wstring();
    DWORD size = 0;
    std::wstring value;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        value.resize(size / sizeof(wchar_t) + 1);
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&value[0]), &size);
    }
    RegCloseKey(key);
    return value;
}

bool IsPendingDeletion(const std::string& path) {
    const std::wstring entries = PendingRenames();
    const std::wstring wanted = AnsiToWide(path);
    for (size_t at = 0; at < entries.size();) {
        const std::wstring entry = entries.c_str() + at;
        at += entry.size() + 1;
        const std::wstring nextEntry = at < entries.size() ? entries.c_str() + at : L"";
        if (entry.size() >= wanted.size() &&
            entry.compare(entry.size() - wanted.size(), wanted.size(), wanted) == 0 &&
            nextEntry.empty())
            return true;
    }
    return false;
}

class PackageInstall : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MakeFolders(update)); }

    TempFolder root{"install"};
    std::string update = root / "update\\";
    std::string package = update + "1.2.3.cab";
    std::string targetFolder = root / "product\\";
    std::string target = targetFolder + "a.dll";
    std::string aside = target + "rename_file";
    UpdateJob job{kNoWindow, AnsiToWide(root.Path())};
};

TEST_F(PackageInstall, ExtractionFailureChangesNothing) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(WriteFile(package, "not a cabinet"));
    EXPECT_FALSE(InstallPackage(job, package, target));
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, ReplacesTheTargetAndCleansUp) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old content, longer than the new"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    EXPECT_EQ(std::vector<std::string>{"1.2.3.cab"}, ListFolder(update));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, MissingTargetIsCreated) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, ReadOnlyTargetStaysAsideForDeletionAtRestart) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ("old", ReadFileOr(aside));
    EXPECT_TRUE(IsPendingDeletion(aside));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, MissingTargetFolderIsRecordedAndLosesNothing) {
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "a.dll", job.fileConflicts[0].src);
    EXPECT_EQ(target, job.fileConflicts[0].dst);
    EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
    EXPECT_FALSE(FolderExists(targetFolder));
}

// The entry that the extraction adds is a folder: the target is moved aside,
// the copy fails, and the old file returns under its own name.
TEST_F(PackageInstall, FailedCopyPutsTheOldFileBack) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(BuildCabinet(package, {Member("sub\\a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_FALSE(FileExists(aside));
    EXPECT_FALSE(IsPendingDeletion(aside));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "sub", job.fileConflicts[0].src);
    EXPECT_EQ(target, job.fileConflicts[0].dst);
    EXPECT_EQ("new", ReadFileOr(update + "sub\\a.dll"));
}

TEST_F(PackageInstall, LockedTargetIsRecordedAndKept) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    {
        CHandle held(CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_TRUE(InstallPackage(job, package, target));
    }
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_FALSE(FileExists(aside));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "a.dll", job.fileConflicts[0].src);
    EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
}

// The new file is copied under a temporary name beside the target and renamed
// into place, so a run killed during the copy never leaves a part of it under
// the target's name. What such a run leaves under the temporary name, even
// read-only, does not stand in the way of the next run.
TEST_F(PackageInstall, LeftoverOfAKilledCopyIsReplacedAndGone) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    const std::string leftover = TemporaryNameFor(target);
    ASSERT_EQ(targetFolder, leftover.substr(0, targetFolder.size()));
    ASSERT_TRUE(WriteFile(leftover, "ne"));
    ASSERT_TRUE(SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    EXPECT_TRUE(job.fileConflicts.empty());
}

// The copy into place refuses what a plain copy onto the file refuses, and
// reaches every name a plain copy reaches: the temporary name never makes the
// path longer than the target's own.
TEST(CopyIntoPlace, RefusesAndReachesWhatAPlainCopyDoes) {
    TempFolder root{"place"};
    const std::string source = root / "source.dat";
    ASSERT_TRUE(WriteFile(source, "new"));
    struct Case {
        const char* label;
        DWORD attributes; // of an existing destination; 0: none there
        bool placed;
    };
    const Case cases[] = {
        {"no destination", 0, true},
        {"plain destination", FILE_ATTRIBUTE_NORMAL, true},
        {"read-only destination", FILE_ATTRIBUTE_READONLY, false},
        {"hidden destination", FILE_ATTRIBUTE_HIDDEN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string destination = root / "target.dat";
        SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(destination.c_str());
        if (c.attributes != 0) {
            ASSERT_TRUE(WriteFile(destination, "old"));
            ASSERT_TRUE(SetFileAttributesA(destination.c_str(), c.attributes));
        }
        const unsigned long error = CopyIntoPlace(source, destination);
        EXPECT_EQ(c.placed, error == 0) << error;
        EXPECT_EQ(c.placed ? "new" : (c.attributes != 0 ? "old" : "<missing>"),
                  ReadFileOr(destination));
        EXPECT_FALSE(FileExists(TemporaryNameFor(destination)));
        SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // A name that fills the path limit: the plain copy reaches it, so must this.
    std::string longName = root / "";
    longName += std::string(MAX_PATH - 1 - longName.size(), 'n');
    ASSERT_TRUE(CopyFileA(source.c_str(), longName.c_str(), FALSE));
    ASSERT_TRUE(DeleteFileA(longName.c_str()));
    EXPECT_EQ(0u, CopyIntoPlace(source, longName));
    EXPECT_EQ("new", ReadFileOr(longName));

    // The temporary name is never the destination's own.
    EXPECT_NE(root / "~stowlark.tmp", TemporaryNameFor(root / "~STOWLARK.TMP"));
}

TEST_F(PackageInstall, FailedNamedCopyLeavesNoTemporaryFile) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    InstallNamedCopy(job, package, target);
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(target, job.fileConflicts[0].dst);
}

TEST_F(PackageInstall, OnlyTheFirstOfTwoNewMembersIsInstalled) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(BuildCabinet(package, {Member("b.dll", "second"), Member("a.dll", "first")}));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("first", ReadFileOr(target));
    EXPECT_EQ((std::vector<std::string>{"1.2.3.cab", "b.dll"}), ListFolder(update));
}

// A file left in the update folder by a failed named copy is overwritten by the
// extraction and must still be installed; and since the conflict list names it,
// it must still be there for the product afterwards.
TEST_F(PackageInstall, LeftoverOfAFailedNamedCopyIsInstalledAndKept) {
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    InstallNamedCopy(job, package, target);
    ASSERT_EQ(1u, job.fileConflicts.size());
    ASSERT_EQ(update + "a.dll", job.fileConflicts[0].src);

    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    EXPECT_TRUE(InstallPackage(job, package, target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
    EXPECT_EQ(1u, job.fileConflicts.size());
}

TEST_F(PackageInstall, NamedCopyCutsTheTargetNameAtCab) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    InstallNamedCopy(job, package, target + ".cab.part");
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_FALSE(FileExists(aside));
    EXPECT_EQ(std::vector<std::string>{"1.2.3.cab"}, ListFolder(update));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, NamedCopyOfAnotherNameIsRecorded) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(BuildCabinet(package, {Member("other.dll", "new")}));
    InstallNamedCopy(job, package, target);
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "a.dll", job.fileConflicts[0].src);
    EXPECT_EQ(target, job.fileConflicts[0].dst);
    EXPECT_FALSE(FileExists(target));
}

// The first of the added names, neither the first listed nor the last added.
TEST(FirstNewName, FirstOfTheAddedNames) {
    EXPECT_EQ("ab", FirstNewName({"a", "ab", "b"}, {"a"}));
    EXPECT_EQ("", FirstNewName({"a"}, {"a", "b"}));
}

class ProgramPackage : public ::testing::Test {
protected:
    // The stand-in named "<stem>.cab", which records its start in "<stem>.log".
    std::string Prepare(const std::string& program, const std::string& stem) {
        const std::string path = root / stem + ".cab";
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + program, path));
        return path;
    }
    TempFolder root{"program"};
};

TEST_F(ProgramPackage, EndingInTimeIsTrue) {
    const std::string path = Prepare("RecordingProgram.exe", "4.5.6");
    EXPECT_TRUE(RunPackageProgram(path));
    EXPECT_EQ("\n", ReadFileOr(root / "4.5.6.log")) << "started once, without arguments";
    EXPECT_EQ((std::vector<std::string>{"4.5.6.cab", "4.5.6.log"}), ListFolder(root.Path()));
}

TEST_F(ProgramPackage, RunningPastTheWaitIsFalseAndKeepsRunning) {
    const std::string path = Prepare("StayingProgram.exe", "slow");
    const DWORD started = GetTickCount();
    EXPECT_FALSE(RunPackageProgram(path));
    EXPECT_GE(GetTickCount() - started, 4900u);
    const DWORD id = std::strtoul(ReadFileOr(root / "slow.pid", "0").c_str(), nullptr, 10);
    CHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    ASSERT_TRUE(process);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process.Get(), 0));
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), 5000);
}

TEST_F(ProgramPackage, NotAProgramIsFalse) {
    const std::string path = root / "7.cab";
    ASSERT_TRUE(BuildCabinet(path, {Member("a.dll", "x")}));
    EXPECT_FALSE(RunPackageProgram(path));
    EXPECT_EQ(std::vector<std::string>{"7.cab"}, ListFolder(root.Path()));
}

} // namespace
