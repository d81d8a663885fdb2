// Installing a package's file over its target, and starting program packages.
#include "install/PackageFile.h"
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

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

std::string NameAfterFolderForTest(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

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
    EXPECT_FALSE(InstallPackage(job, CPackageFile(package), target));
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, ReplacesTheTargetAndCleansUp) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old content, longer than the new"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    EXPECT_EQ(std::vector<std::string>{"1.2.3.cab"}, ListFolder(update));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, MissingTargetIsCreated) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_TRUE(job.fileConflicts.empty());
}

// The aside of a read-only target is the run's own file once the new one is
// in place: it goes now, not at a restart that an ordinary user cannot have
// carry it out.
TEST_F(PackageInstall, ReadOnlyTargetIsReplacedAndItsAsideGoes) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    EXPECT_FALSE(IsPendingDeletion(aside));
    EXPECT_TRUE(job.fileConflicts.empty());
}

TEST_F(PackageInstall, MissingTargetFolderIsRecordedAndLosesNothing) {
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "a.dll", job.fileConflicts[0].src);
    EXPECT_EQ(target, job.fileConflicts[0].dst);
    EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
    EXPECT_FALSE(FolderExists(targetFolder));
}

// A package carries one file stored without a folder: a member inside a folder
// fails the package before anything is moved, and no conflict names a folder.
TEST_F(PackageInstall, MemberInsideAFolderFailsAndMovesNothing) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(BuildCabinet(package, {Member("sub\\a.dll", "new")}));
    InstallReport report;
    EXPECT_FALSE(InstallPackage(job, CPackageFile(package), target, &report));
    EXPECT_EQ("the cabinet's member lies inside a folder: sub", report.failure);
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_FALSE(FileExists(aside));
    EXPECT_FALSE(IsPendingDeletion(aside));
    EXPECT_TRUE(job.fileConflicts.empty());
}

// A folder where the target should be is never moved aside or replaced, by
// either install operation.
TEST_F(PackageInstall, FolderTargetFailsAndStays) {
    ASSERT_TRUE(MakeFolders(target));
    ASSERT_TRUE(WriteFile(target + "\\inside.txt", "kept"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named copy" : "install");
        InstallReport report;
        const bool installed = named ? InstallNamedCopy(job, CPackageFile(package), target, &report)
                                     : InstallPackage(job, CPackageFile(package), target, &report);
        EXPECT_FALSE(installed);
        EXPECT_EQ("target is a folder: " + target, report.failure);
        EXPECT_EQ("kept", ReadFileOr(target + "\\inside.txt"));
        EXPECT_FALSE(FileExists(aside));
        EXPECT_TRUE(job.fileConflicts.empty());
    }
}

TEST_F(PackageInstall, LockedTargetIsRecordedAndKept) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    {
        CHandle held(CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    }
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_FALSE(FileExists(aside));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "a.dll", job.fileConflicts[0].src);
    EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
}

// The new file is copied under a temporary name beside the target and renamed
// into place, so a run killed during the copy never leaves a part of it under
// the target's name. A file that already has the temporary name, a product's
// own or a killed run's leftover, is never replaced or deleted: the copy takes
// the next free name.
TEST_F(PackageInstall, FileUnderTheTemporaryNameIsNeverTouched) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    const std::string taken = TemporaryNameFor(target);
    ASSERT_EQ(targetFolder, taken.substr(0, targetFolder.size()));
    ASSERT_TRUE(WriteFile(taken, "ne"));
    ASSERT_TRUE(SetFileAttributesA(taken.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_EQ("ne", ReadFileOr(taken));
    EXPECT_EQ((std::vector<std::string>{"a.dll", "~stowlark.tmp"}), ListFolder(targetFolder));
    EXPECT_TRUE(job.fileConflicts.empty());
    SetFileAttributesA(taken.c_str(), FILE_ATTRIBUTE_NORMAL);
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
        bool heldOpen;    // without sharing: the copy is made, its rename refused
        bool placed;
        bool sourceReadOnly = false;  // and so its temporary copy
        const char* existing = "old"; // what an existing destination holds
        // Held open sharing reading and writing: the rename is refused, and
        // the copy writes into the destination in place.
        bool sharesWriting = false;
    };
    const Case cases[] = {
        {"no destination", 0, false, true},
        {"plain destination", FILE_ATTRIBUTE_NORMAL, false, true},
        {"read-only destination", FILE_ATTRIBUTE_READONLY, false, false},
        {"hidden destination", FILE_ATTRIBUTE_HIDDEN, false, false},
        {"destination held open", FILE_ATTRIBUTE_NORMAL, true, false},
        {"read-only source, destination held open", FILE_ATTRIBUTE_NORMAL, true, false, true},
        // What a run stopped after its copy leaves for the repeated update.
        {"read-only destination holding the new content", FILE_ATTRIBUTE_READONLY, false, true,
         false, "new"},
        {"hidden destination holding the new content", FILE_ATTRIBUTE_HIDDEN, false, true, false,
         "new"},
        {"read-only destination of the same size", FILE_ATTRIBUTE_READONLY, false, false, false,
         "NEW"},
        {"destination held open sharing writing", FILE_ATTRIBUTE_NORMAL, true, true, false, "old",
         true},
        {"read-only source, destination held open sharing writing", FILE_ATTRIBUTE_NORMAL, true,
         true, true, "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SetFileAttributesA(source.c_str(), c.sourceReadOnly ? FILE_ATTRIBUTE_READONLY
                                                                        : FILE_ATTRIBUTE_NORMAL));
        const std::string destination = root / "target.dat";
        SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(destination.c_str());
        if (c.attributes != 0) {
            ASSERT_TRUE(WriteFile(destination, c.existing));
            ASSERT_TRUE(SetFileAttributesA(destination.c_str(), c.attributes));
        }
        CHandle held;
        if (c.heldOpen) {
            const DWORD sharing = c.sharesWriting ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
            held.Attach(CreateFileA(destination.c_str(), GENERIC_READ, sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held);
        }
        const unsigned long error = CopyIntoPlace(source, destination);
        held.Close();
        EXPECT_EQ(c.placed, error == 0) << error;
        EXPECT_EQ(c.placed ? "new" : (c.attributes != 0 ? c.existing : "<missing>"),
                  ReadFileOr(destination));
        EXPECT_FALSE(FileExists(TemporaryNameFor(destination)));
        // A placed copy carries the source's read-only bit, however it came.
        if (c.placed && std::string(c.existing) != "new") {
            EXPECT_EQ(c.sourceReadOnly,
                      (GetFileAttributesA(destination.c_str()) & FILE_ATTRIBUTE_READONLY) != 0);
        }
        SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL));

    // A name that fills the path limit: the plain copy reaches it, so must this.
    std::string longName = root / "";
    longName += std::string(MAX_PATH - 1 - longName.size(), 'n');
    ASSERT_TRUE(CopyFileA(source.c_str(), longName.c_str(), FALSE));
    ASSERT_TRUE(DeleteFileA(longName.c_str()));
    EXPECT_EQ(0u, CopyIntoPlace(source, longName));
    EXPECT_EQ("new", ReadFileOr(longName));

    // A destination that has the temporary name itself gets the next one.
    EXPECT_EQ(0u, CopyIntoPlace(source, root / "~STOWLARK.TMP"));
    EXPECT_EQ("new", ReadFileOr(root / "~stowlark.tmp"));
    EXPECT_FALSE(FileExists(TemporaryNameFor(root / "x", 1)));
}

// A program that holds the destination for a moment (a scanner, an indexer)
// refuses the rename with a sharing violation; the copy tries again for a
// bounded time instead of turning into a conflict.
TEST(CopyIntoPlace, ARenameRefusedForAMomentIsTriedAgain) {
    TempFolder root{"place"};
    const std::string source = root / "source.dat";
    const std::string destination = root / "target.dat";
    ASSERT_TRUE(WriteFile(source, "new"));
    ASSERT_TRUE(WriteFile(destination, "old"));
    CHandle held(CreateFileA(destination.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    std::thread release([&held] {
        Sleep(100);
        held.Close();
    });
    const unsigned long error = CopyIntoPlace(source, destination);
    release.join();
    EXPECT_EQ(0u, error);
    EXPECT_EQ("new", ReadFileOr(destination));
    EXPECT_EQ((std::vector<std::string>{"source.dat", "target.dat"}), ListFolder(root.Path()));
}

TEST_F(PackageInstall, FailedNamedCopyLeavesNoTemporaryFile) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    InstallNamedCopy(job, CPackageFile(package), target);
    EXPECT_EQ("old", ReadFileOr(target));
    EXPECT_EQ(std::vector<std::string>{"a.dll"}, ListFolder(targetFolder));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(target, job.fileConflicts[0].dst);
}

// The first new member in byte order is installed; what else the cabinet
// carried goes right after the package, so that nothing of it waits in the
// update folder for a later package. A source of the conflict list stays.
TEST_F(PackageInstall, OnlyTheFirstOfTwoNewMembersIsInstalledAndTheOtherGoes) {
    ASSERT_TRUE(BuildCabinet(package, {Member("version.dll", "second"), Member("a.dll", "first")}));
    for (const bool targetFolderThere : {true, false}) {
        SCOPED_TRACE(targetFolderThere ? "installed" : "conflict");
        RemoveTree(targetFolder);
        if (targetFolderThere) {
            ASSERT_TRUE(MakeFolders(targetFolder));
        }
        job.fileConflicts.clear();
        EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
        EXPECT_EQ(targetFolderThere ? "first" : "<missing>", ReadFileOr(target));
        const std::vector<std::string> left = targetFolderThere
                                                  ? std::vector<std::string>{"1.2.3.cab"}
                                                  : std::vector<std::string>{"1.2.3.cab", "a.dll"};
        EXPECT_EQ(left, ListFolder(update));
        EXPECT_EQ(targetFolderThere ? 0u : 1u, job.fileConflicts.size());
    }
}

// The member that a package installs is the first, in byte order, whose name
// no entry of the update folder had before the extraction (the exact bytes of
// the entry's name), or else the first written.
TEST_F(PackageInstall, TheInstalledMemberIsTheFirstThatWasNotThereBefore) {
    struct Case {
        const char* label;
        std::vector<std::string> before; // leftovers in the update folder
        const char* installed;
    };
    const Case cases[] = {
        {"nothing there", {}, "a"},
        {"a leftover of the first name", {"a.dll"}, "b"},
        {"a leftover of another letter case", {"A.DLL"}, "a"},
        {"leftovers of both names", {"a.dll", "b.dll"}, "a"},
    };
    ASSERT_TRUE(MakeFolders(targetFolder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string& name : c.before)
            ASSERT_TRUE(WriteFile(update + name, "leftover"));
        ASSERT_TRUE(BuildCabinet(package, {Member("b.dll", "b"), Member("a.dll", "a")}));
        EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
        EXPECT_EQ(c.installed, ReadFileOr(target));
        EXPECT_EQ(std::vector<std::string>{"1.2.3.cab"}, ListFolder(update));
    }
}

// A file of the aside's name that the run did not make is never deleted: the
// target moves aside under the next free name. A read-only target, which the
// copy cannot replace where it is, still gets its new content that way.
TEST_F(PackageInstall, AnAsideNameTakenByAnotherFileIsPassedOver) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only target" : "plain target");
        RemoveTree(targetFolder);
        ASSERT_TRUE(MakeFolders(targetFolder));
        ASSERT_TRUE(WriteFile(target, "old"));
        if (readOnly) {
            ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        ASSERT_TRUE(WriteFile(aside, "a product file"));
        ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
        EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
        EXPECT_EQ("new", ReadFileOr(target));
        EXPECT_EQ("a product file", ReadFileOr(aside));
        // The old file, read-only or not, went from the free name it took.
        EXPECT_EQ((std::vector<std::string>{"a.dll", "a.dllrename_file"}),
                  ListFolder(targetFolder));
        EXPECT_TRUE(job.fileConflicts.empty());
    }
}

// An aside that an earlier run left and recorded as its own (read-only, as an
// ordinary user cannot have it deleted at restart) never blocks a later
// update: it is deleted, or, when the target is missing, it is the old target
// and goes back first. A copy that then fails puts the old file back.
TEST_F(PackageInstall, TheProgramsOwnStaleAsideGivesWay) {
    struct Case {
        const char* label;
        bool targetThere;
        bool copyFails; // every temporary name taken
        // Read-only: it cannot stay for deletion at restart. The old target
        // that goes back is kept plain, so that its new aside can go at once.
        DWORD asideAttributes;
    };
    const Case cases[] = {
        {"target there", true, false, FILE_ATTRIBUTE_READONLY},
        {"target missing", false, false, FILE_ATTRIBUTE_NORMAL},
        {"target there, copy fails", true, true, FILE_ATTRIBUTE_READONLY},
        {"target missing, copy fails", false, true, FILE_ATTRIBUTE_NORMAL},
    };
    const std::string journal = root / "stowlark.journal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RemoveTree(targetFolder);
        ASSERT_TRUE(MakeFolders(targetFolder));
        std::vector<std::string> expected = {"a.dll"};
        if (c.copyFails) {
            for (int n = 0; n < 1000; ++n) {
                ASSERT_TRUE(WriteFile(TemporaryNameFor(target, n), ""));
                expected.push_back(NameAfterFolderForTest(TemporaryNameFor(target, n)));
            }
        }
        std::sort(expected.begin(), expected.end());
        if (c.targetThere) {
            ASSERT_TRUE(WriteFile(target, "current"));
        }
        ASSERT_TRUE(WriteFile(aside, "old"));
        ASSERT_TRUE(SetFileAttributesA(aside.c_str(), c.asideAttributes));
        ASSERT_TRUE(WriteFile(journal, "*" + aside + "\r\n"));
        ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
        job.fileConflicts.clear();
        job.temporaryJournal.Open(journal, {targetFolder});
        EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
        job.temporaryJournal.Close();
        EXPECT_EQ(c.copyFails ? (c.targetThere ? "current" : "old") : "new", ReadFileOr(target));
        EXPECT_EQ(expected, ListFolder(targetFolder));
        EXPECT_EQ(c.copyFails ? 1u : 0u, job.fileConflicts.size());
        EXPECT_FALSE(FileExists(journal)) << ReadFileOr(journal);
    }
}

// A failed named copy leaves its source for the product; the install of the
// same package extracts the same member again. The conflict's source stays
// where and as it is, so it still holds what its package carried whenever the
// run is stopped; the member goes to a free name beside it, and the fresh copy
// is installed from there.
TEST_F(PackageInstall, ALaterExtractionOfAConflictSourcesNameLeavesTheSourceAsItIs) {
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    EXPECT_TRUE(InstallNamedCopy(job, CPackageFile(package), target));
    ASSERT_EQ(1u, job.fileConflicts.size());
    ASSERT_EQ(update + "a.dll", job.fileConflicts[0].src);

    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    EXPECT_TRUE(InstallPackage(job, CPackageFile(package), target));
    EXPECT_EQ("new", ReadFileOr(target));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "a.dll", job.fileConflicts[0].src);
    EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
    EXPECT_FALSE(FileExists(update + "a.dll~1")) << "the installed member went";
}

// A run stopped before it saved its list leaves the member it wrote beside a
// listed file under "<name>~1", named by no list (read-only, as a member may
// be): the repeated run writes the member over that leftover instead of
// leaving it behind, while a name the list holds is kept.
TEST_F(PackageInstall, AMemberBesideAListedFileReplacesAnUnlistedLeftoverOfItsFreeName) {
    struct Case {
        const char* label;
        bool leftoverListed;
        const char* writtenTo;
    };
    const Case cases[] = {
        {"leftover of a stopped run", false, "a.dll~1"},
        {"source of an earlier entry", true, "a.dll~2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateJob rerun{kNoWindow, AnsiToWide(root.Path())};
        ASSERT_TRUE(WriteFile(update + "a.dll~1", "stale"));
        ASSERT_TRUE(SetFileAttributesA((update + "a.dll~1").c_str(), FILE_ATTRIBUTE_READONLY));
        if (c.leftoverListed)
            rerun.SetEarlierConflicts({{"file4", update + "a.dll~1", targetFolder + "b.dll"}});
        ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
        EXPECT_TRUE(InstallNamedCopy(rerun, CPackageFile(package), target));
        ASSERT_EQ(1u, rerun.fileConflicts.size());
        ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "newer")}));
        EXPECT_TRUE(InstallNamedCopy(rerun, CPackageFile(package), target));
        ASSERT_EQ(2u, rerun.fileConflicts.size());
        EXPECT_EQ(update + "a.dll", rerun.fileConflicts[0].src);
        EXPECT_EQ(update + c.writtenTo, rerun.fileConflicts[1].src);
        EXPECT_EQ("newer", ReadFileOr(update + c.writtenTo));
        EXPECT_EQ(c.leftoverListed ? "stale" : "newer", ReadFileOr(update + "a.dll~1"));
        std::vector<std::string> expected = {"1.2.3.cab", "a.dll", "a.dll~1"};
        if (c.leftoverListed)
            expected.push_back("a.dll~2");
        EXPECT_EQ(expected, ListFolder(update));
        for (const std::string& name : ListFolder(update)) {
            SetFileAttributesA((update + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA((update + name).c_str());
        }
    }
}

// A repeated update extracts a member again whose listed copy (a conflict of
// the run it repeats) holds exactly its bytes and attributes: that file serves
// as the member, so the repeat names the same source, and nothing is left
// beside it. Other bytes, or other attributes, are another file.
TEST_F(PackageInstall, AListedFileHoldingExactlyTheMemberServesAsTheMember) {
    struct Case {
        const char* label;
        const char* second;   // the content of the second extraction
        bool listedReadOnly;  // the listed copy's attributes changed meanwhile
        const char* sourceIs; // the second conflict's source
    };
    const Case cases[] = {
        {"the same bytes", "new", false, "a.dll"},
        {"other bytes", "newer", false, "a.dll~1"},
        {"the same bytes, other attributes", "new", true, "a.dll~1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UpdateJob job{kNoWindow, AnsiToWide(root.Path())};
        ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
        EXPECT_TRUE(InstallNamedCopy(job, CPackageFile(package), target));
        ASSERT_EQ(1u, job.fileConflicts.size());
        if (c.listedReadOnly)
            ASSERT_TRUE(SetFileAttributesA((update + "a.dll").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", c.second)}));
        EXPECT_TRUE(InstallNamedCopy(job, CPackageFile(package), target));
        ASSERT_EQ(2u, job.fileConflicts.size());
        EXPECT_EQ(update + c.sourceIs, job.fileConflicts[1].src);
        EXPECT_EQ(c.second, ReadFileOr(job.fileConflicts[1].src));
        EXPECT_EQ("new", ReadFileOr(update + "a.dll"));
        std::vector<std::string> expected = {"1.2.3.cab", "a.dll"};
        if (std::string(c.sourceIs) != "a.dll")
            expected.push_back(c.sourceIs);
        EXPECT_EQ(expected, ListFolder(update));
        for (const std::string& name : ListFolder(update)) {
            SetFileAttributesA((update + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA((update + name).c_str());
        }
    }
}

// Another package whose member has the same name, letter case aside, must not
// take the earlier conflict's content; and a source of an entry that an
// earlier run left in the list is kept the same way.
TEST_F(PackageInstall, SourcesOfTheListKeepTheirContentThroughLaterPackages) {
    const std::string second = update + "second.cab";
    ASSERT_TRUE(BuildCabinet(package, {Member("Index.dat", "first")}));
    ASSERT_TRUE(BuildCabinet(second, {Member("index.DAT", "second")}));
    ASSERT_TRUE(WriteFile(update + "earlier.dat", "earlier"));
    ASSERT_TRUE(BuildCabinet(update + "third.cab", {Member("EARLIER.dat", "third")}));
    job.SetEarlierConflicts({{"file7", update + "earlier.dat", targetFolder + "earlier.dat"}});
    ASSERT_TRUE(InstallPackage(job, CPackageFile(package), targetFolder + "missing\\index.dat"));
    ASSERT_EQ(1u, job.fileConflicts.size());
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(InstallPackage(job, CPackageFile(second), targetFolder + "index.dat"));
    ASSERT_TRUE(
        InstallPackage(job, CPackageFile(update + "third.cab"), targetFolder + "earlier.dat"));
    EXPECT_EQ("second", ReadFileOr(targetFolder + "index.dat"));
    EXPECT_EQ("third", ReadFileOr(targetFolder + "earlier.dat"));
    ASSERT_EQ(1u, job.fileConflicts.size());
    EXPECT_EQ(update + "Index.dat", job.fileConflicts[0].src);
    EXPECT_EQ("first", ReadFileOr(job.fileConflicts[0].src));
    ASSERT_EQ(1u, job.earlierConflicts.size());
    EXPECT_EQ(update + "earlier.dat", job.earlierConflicts[0].src);
    EXPECT_EQ("earlier", ReadFileOr(job.earlierConflicts[0].src));
}

TEST_F(PackageInstall, NamedCopyCutsTheTargetNameAtCab) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(BuildCabinet(package, {Member("a.dll", "new")}));
    InstallNamedCopy(job, CPackageFile(package), target + ".cab.part");
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_FALSE(FileExists(aside));
    EXPECT_EQ(std::vector<std::string>{"1.2.3.cab"}, ListFolder(update));
    EXPECT_TRUE(job.fileConflicts.empty());
}

// A conflict for a member that the cabinet does not carry would name a source
// that never existed: the named copy fails instead. The member's name is
// compared as Windows compares names.
TEST_F(PackageInstall, NamedCopyNeedsAMemberOfTheTargetsName) {
    ASSERT_TRUE(MakeFolders(targetFolder));
    ASSERT_TRUE(BuildCabinet(package, {Member("other.dll", "new")}));
    InstallReport report;
    EXPECT_FALSE(InstallNamedCopy(job, CPackageFile(package), target, &report));
    EXPECT_EQ("the cabinet holds no member named \"a.dll\"", report.failure);
    EXPECT_TRUE(job.fileConflicts.empty());
    EXPECT_FALSE(FileExists(target));

    ASSERT_TRUE(BuildCabinet(package, {Member("A.DLL", "new")}));
    EXPECT_TRUE(InstallNamedCopy(job, CPackageFile(package), target));
    EXPECT_EQ("new", ReadFileOr(target));
    EXPECT_TRUE(job.fileConflicts.empty());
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
    EXPECT_TRUE(RunPackageProgram(CPackageFile(path)));
    EXPECT_EQ("\n", ReadFileOr(root / "4.5.6.log")) << "started once, without arguments";
    EXPECT_EQ((std::vector<std::string>{"4.5.6.cab", "4.5.6.log"}), ListFolder(root.Path()));
}

TEST_F(ProgramPackage, RunningPastTheWaitIsFalseAndKeepsRunning) {
    const std::string path = Prepare("StayingProgram.exe", "slow");
    const DWORD started = GetTickCount();
    EXPECT_FALSE(RunPackageProgram(CPackageFile(path)));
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
    EXPECT_FALSE(RunPackageProgram(CPackageFile(path)));
    EXPECT_EQ(std::vector<std::string>{"7.cab"}, ListFolder(root.Path()));
}

} // namespace
