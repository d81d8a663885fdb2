// The apply loop: destinations by type, folders, size and checksum tests,
// progress messages, and the refusal of manifest texts that leave the product's
// folders.
#include "engine/DataFolders.h"
#include "engine/Sha256.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "platform/AnsiText.h"
#include "tests/engine/JobFixture.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"
#include "tests/support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

using namespace engine_testing;
using namespace testing_support;

namespace {

using Message = MessageWindow::Message;

// PlaceCabinet packs this member with this content into its cabinets. The checks read the content
// back at the destination, where the file can bear another name: a package named other.dat still
// has to hold these bytes.
const std::string kMember = "main.dat";
const std::string kContent = "the new main.dat";
// Well formed with 64 digits, so a refusal means that the digest differs and not that its form is
// wrong. The malformed digests are derived from it: `substr(1)` leaves 63 characters, and "x" put
// before those makes 64 again with one that is not hexadecimal.
const std::wstring kOtherSha256 =
    L"0000000000000000000000000000000000000000000000000000000000000000";

// Reads the whole file to count its bytes. An unreadable file gives -1, so that it can't be taken
// for an empty one of size 0.
int32_t SizeOf(const std::string& path) {
    std::string content;
    return ReadFile(path, &content) ? static_cast<int32_t>(content.size()) : -1;
}

// Runs an UpdateJob in this process against a temporary product folder and a real message window.
// Packages of types 4 and 5 also install into the product data folders, which lie outside that
// temporary folder and so have to be cleared separately.
class ApplyLoop : public ::testing::Test {
protected:
    // Cleared before the test as well as after it, so that files left by a run that broke off
    // can't satisfy a check here.
    void SetUp() override { RemoveProductDataFolders(); }
    void TearDown() override { RemoveProductDataFolders(); }

    // Places update\<version>.cab holding main.dat; returns the cabinet's size.
    int32_t PlaceCabinet(const std::string& productFolder, const std::string& version) {
        MakeFolders(productFolder + "update");
        const std::string cabinet = productFolder + "update\\" + version + ".cab";
        EXPECT_TRUE(BuildCabinet(cabinet, {{kMember, kContent}}));
        // The manifest size is compared with the package file, so this is the size of the cabinet
        // and not of the member inside it.
        return SizeOf(cabinet);
    }

    // Places update\<version>.cab as a program that leaves "<version>.log" behind.
    int32_t PlaceProgram(const std::string& productFolder, const std::string& version) {
        MakeFolders(productFolder + "update");
        const std::string file = productFolder + "update\\" + version + ".cab";
        // The copy keeps the .cab ending although it is a program: the job looks for
        // update\<version>.cab whatever the package type.
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", file));
        return SizeOf(file);
    }

    struct Run {
        std::vector<Message> messages;
        std::vector<FileConflict> conflicts;
    };

    // Does one complete run. The messages are taken only after Apply has returned, and taking them
    // empties the window, so a test that loops over cases gets the messages of the current run
    // alone.
    Run Apply(const std::string& productFolder, const std::vector<PackageInfo>& packages) {
        UpdateJob job(window.Handle(), AnsiToWide(productFolder));
        job.packages = packages;
        job.Apply();
        return {window.Take(), job.fileConflicts};
    }

    MessageWindow window;
};

// Each case offers the same cabinet with another type. Types 0 and 6 install below the product
// folder, type 1 below the plug-in folder, and types 4 and 5 both below the product folder and in
// a data folder. Types 2, 7 and -1 are passed over without any message.
TEST_F(ApplyLoop, DestinationOfEveryType) {
    struct Case {
        int16_t type;
        std::vector<UINT> messages;
        // Where main.dat is expected, from the product folder; empty for none.
        std::function<std::vector<std::string>(const std::string&)> installed;
    };
    const Case cases[] = {
        {0,
         {WM_PACKAGE_DONE},
         [](const std::string& p) { return std::vector<std::string>{p + "data\\main.dat"}; }},
        {6,
         {WM_PACKAGE_DONE},
         [](const std::string& p) { return std::vector<std::string>{p + "data\\main.dat"}; }},
        {1,
         {WM_PACKAGE_DONE},
         [](const std::string& p) {
             return std::vector<std::string>{p + "Plugin\\VAZara08\\DICTS\\data\\main.dat"};
         }},
        {4,
         {WM_PACKAGE_DONE},
         [](const std::string& p) {
             // Two copies are expected: the one in the install folder and the one in the data
             // folder for all users. Type 5 differs only in using the folder of the current user.
             return std::vector<std::string>{p + "data\\main.dat",
                                             CommonDataFolder() + "data\\main.dat"};
         }},
        {5,
         {WM_PACKAGE_DONE},
         [](const std::string& p) {
             return std::vector<std::string>{p + "data\\main.dat",
                                             UserDataFolder() + "data\\main.dat"};
         }},
        // The cabinet is no program.
        {3, {WM_PACKAGE_FAILED}, [](const std::string&) { return std::vector<std::string>{}; }},
        {2, {}, [](const std::string&) { return std::vector<std::string>{}; }},
        {7, {}, [](const std::string&) { return std::vector<std::string>{}; }},
        {-1, {}, [](const std::string&) { return std::vector<std::string>{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        TempFolder product{"apply"};
        RemoveProductDataFolders();
        // The job does not create these destination folders, and a copy into a missing one ends as
        // a conflict. The product's own data folder is left out on purpose, because the job has to
        // create it, which is checked below.
        for (const std::string& folder : {product / "Plugin\\VAZara08\\DICTS\\data",
                                          CommonDataFolder() + "data", UserDataFolder() + "data"})
            ASSERT_TRUE(MakeFolders(folder));
        const int32_t size = PlaceCabinet(product.Path(), "pack1");
        // The name ends in .cab, yet the file is expected as data\main.dat: the destination is cut
        // at that ending.
        const Run run =
            Apply(product.Path(), {Package(c.type, L"pack1", L"data\\", L"main.dat.cab", size)});
        EXPECT_EQ(c.messages, Ids(run.messages));
        EXPECT_TRUE(run.conflicts.empty());
        // Holds for the unknown types too: the folder of the manifest path is made even when
        // nothing is installed into it.
        EXPECT_TRUE(FolderExists(product / "data"));
        const std::vector<std::string> installed = c.installed(product.Path());
        for (const std::string& path : installed)
            EXPECT_EQ(kContent, ReadFileOr(path)) << path;
        // Looks for the name both with and without the .cab ending, so that a file installed
        // without the cut would be noticed as well.
        if (installed.empty()) {
            EXPECT_FALSE(FileExists(product / "data\\main.dat"));
            EXPECT_FALSE(FileExists(product / "data\\main.dat.cab"));
        }
    }
}

// A program package is no cabinet and has no size test: manifests give such
// packages any size, 0 among them.
TEST_F(ApplyLoop, ProgramPackageRunsWhateverTheManifestSize) {
    TempFolder product{"apply"};
    const int32_t size = PlaceProgram(product.Path(), "tool");
    const std::string marker = product / "update\\tool.log";
    // The true size, one byte more and 0 must all give the same result. For a cabinet, the second
    // would fail the size test.
    for (const int32_t manifestSize : {size, size + 1, 0}) {
        SCOPED_TRACE(manifestSize);
        // The marker of the previous round would otherwise pass for the marker of this one.
        DeleteFileA(marker.c_str());
        const Run run = Apply(product.Path(), {Package(3, L"tool", L"", L"", manifestSize)});
        EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_DONE}), Ids(run.messages));
        // There is no waiting here, so the check also requires that the program has written its
        // log by the time Apply returns.
        EXPECT_TRUE(FileExists(marker));
    }
}

// Without a data folder a destination of type 4 or 5 would be relative to the
// current folder: that install is refused, while the named copy into the
// install folder and the other packages go on. Without the user's data folder
// there is no configuration folder either, and so no journal to record the
// copies' temporary files: no copy is made, each waits as a conflict.
TEST_F(ApplyLoop, NoDataFolderRefusesTheDataFolderInstallOnly) {
    TempFolder product{"apply"};
    TempFolder current{"current"};
    const int32_t size = PlaceCabinet(product.Path(), "pack1");
    ASSERT_TRUE(MakeFolders(product / "data"));
    for (const bool common : {true, false}) {
        SCOPED_TRACE(common ? "all users" : "this user");
        RemoveProductDataFolders();
        const std::string blocker = ApplicationDataFolder(common) + "\\corvessa";
        ASSERT_TRUE(WriteFile(blocker, "in the way"));
        DeleteFileA((product / "data\\main.dat").c_str());
        char previous[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, previous);
        ASSERT_TRUE(SetCurrentDirectoryA(current.Path().c_str()));
        const Run run =
            Apply(product.Path(), {Package(common ? 4 : 5, L"pack1", L"data\\", L"main.dat", size),
                                   Package(0, L"pack1", L"", L"other.dat", size)});
        SetCurrentDirectoryA(previous);
        DeleteFileA(blocker.c_str());
        EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_FAILED, WM_PACKAGE_DONE}), Ids(run.messages));
        EXPECT_EQ(common ? kContent : "<missing>", ReadFileOr(product / "data\\main.dat"));
        EXPECT_EQ(common ? kContent : "<missing>", ReadFileOr(product / "other.dat"));
        EXPECT_TRUE(ListFolder(current.Path()).empty());
        EXPECT_EQ(common ? 0u : 2u, run.conflicts.size());
        DeleteFileA((product / "other.dat").c_str());
    }
}

// Every way a package can end is told in one line of the run log: its section,
// type and version, the outcome word, and what support needs to know.
TEST_F(ApplyLoop, EveryOutcomeHasItsLogLine) {
    // What lies at update\pack1.cab when the job starts: a good cabinet, a program, plain text, a
    // cabinet whose member name leads out of the folder, or no file.
    enum class Place { Cabinet, Program, Text, Hostile, Nothing };
    struct Case {
        const char* what;
        int16_t type;
        Place place;
        std::wstring version;
        // Added to the true size of the placed file. With 0 the size test passes, so the case
        // reaches the outcome it is meant for; only the size case uses 1.
        int32_t sizeDelta;
        std::wstring sha256;
        const char* expected; // after "package [p] type T version V: "
    };
    // The conflict case makes no plug-in folder, so the copy fails with Windows error 3, path not
    // found. Texts that end in a blank or in "says " stop where the line goes on with details that
    // the test does not fix.
    const Case cases[] = {
        {"installed", 0, Place::Cabinet, L"pack1", 0, L"", "installed {product}main.dat"},
        {"conflict", 1, Place::Cabinet, L"pack1", 0, L"",
         "conflict {product}Plugin\\VAZara08\\DICTS\\main.dat: error 3"},
        {"refused text", 0, Place::Cabinet, L"pack1.", 0, L"",
         "failed refused manifest text: version"},
        {"checksum", 0, Place::Cabinet, L"pack1", 0, kOtherSha256, "failed checksum mismatch"},
        {"size", 0, Place::Cabinet, L"pack1", 1, L"", "failed size mismatch: the manifest says "},
        {"no cabinet", 0, Place::Nothing, L"pack1", 0, L"", "failed cabinet not found"},
        {"not a cabinet", 0, Place::Text, L"pack1", 0, L"", "failed not a cabinet"},
        {"member name", 0, Place::Hostile, L"pack1", 0, L"",
         "failed refused member name \"..\\evil.dat\""},
        {"program", 3, Place::Program, L"pack1", 0, L"", "ran {product}update\\pack1.cab"},
        {"no program", 3, Place::Text, L"pack1", 0, L"", "failed program not started: error "},
        {"unknown type", 2, Place::Cabinet, L"pack1", 0, L"", "passed over unknown type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder product{"apply"};
        ASSERT_TRUE(MakeFolders(product / "update"));
        const std::string file = product / "update\\pack1.cab";
        int32_t size = 0;
        switch (c.place) {
        case Place::Cabinet:
            size = PlaceCabinet(product.Path(), "pack1");
            break;
        case Place::Program:
            size = PlaceProgram(product.Path(), "pack1");
            break;
        case Place::Text:
            ASSERT_TRUE(WriteFile(file, "neither a cabinet nor a program"));
            size = SizeOf(file);
            break;
        case Place::Hostile:
            ASSERT_TRUE(BuildRawCabinet(file, {{"..\\evil.dat", "x"}}));
            size = SizeOf(file);
            break;
        case Place::Nothing:
            break;
        }
        PackageInfo package = Package(c.type, c.version, L"", L"main.dat", size + c.sizeDelta);
        package.section = "p";
        package.sha256 = c.sha256;
        std::vector<std::string> lines;
        // Built here and not through the fixture's Apply, because logEvent has to be set before
        // the run.
        UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
        job.packages = {package};
        job.logEvent = [&](const std::string& line) { lines.push_back(line); };
        job.Apply();
        window.Take();
        // One line for the package and one for the post-install script. The second comes even
        // though no register.bat was placed in this product folder.
        ASSERT_EQ(2u, lines.size());
        std::string expected = "package [p] type " + std::to_string(c.type) + " version " +
                               WideToAnsi(c.version) + ": " + c.expected;
        // The path is known only at run time, so it replaces the 9 characters of "{product}". It
        // ends in a backslash: "installed {product}main.dat" becomes "installed C:\x\main.dat" for
        // a product in C:\x\.
        const size_t at = expected.find("{product}");
        if (at != std::string::npos)
            expected.replace(at, 9, product.Path());
        // Compares only as much of the line as is expected, so further details may follow.
        EXPECT_EQ(expected, lines[0].substr(0, expected.size()));
        EXPECT_EQ(0u, lines[1].find("post-install script ")) << lines[1];
    }
}

TEST_F(ApplyLoop, ProgramOutsideTheUpdateFolderIsNotRun) {
    TempFolder product{"apply"};
    const int32_t size = PlaceProgram(product.Path(), "tool");
    // Puts a working program exactly where the versions below point: "..\tool" from the update
    // folder is tool.cab in the product folder. A failure therefore can't come from a missing
    // file.
    ASSERT_TRUE(CopyProgram(product / "update\\tool.cab", product / "tool.cab"));
    for (const std::string& version : {std::string("..\\tool"), std::string("../tool"),
                                       product / "tool", product.Path().substr(2) + "tool"}) {
        SCOPED_TRACE(version);
        const Run run = Apply(product.Path(), {Package(3, AnsiToWide(version), L"", L"", size)});
        EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_FAILED}), Ids(run.messages));
        EXPECT_FALSE(FileExists(product / "tool.log"));
    }
}

TEST_F(ApplyLoop, CutAtCabIsMadeInThePackagesOwnPart) {
    struct Case {
        const char* below; // between the temporary folder and the install folder
        const wchar_t* path;
        const wchar_t* name;
        const char* destination; // from the install folder
    };
    // In the first case ".cab" occurs in the install folder's own path and must not be cut there.
    // "main.dat.cab.cab" is cut at the first ".cab". "one.cabinet\main.dat" is cut inside the
    // folder name and leaves "one". "single" gets no separator, so the name follows directly as
    // "singlemain.dat".
    const Case cases[] = {
        {"Tools.cabinet\\Q\\", L"data\\", L"main.dat.cab", "data\\main.dat"},
        {"", L"data\\", L"main.dat", "data\\main.dat"},
        {"", L"data\\", L"main.dat.cab.cab", "data\\main.dat"},
        {"", L"one.cabinet\\", L"main.dat", "one"},
        {"", L"single", L"main.dat", "singlemain.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        TempFolder outer{"apply"};
        const std::string product = outer / c.below;
        ASSERT_TRUE(MakeFolders(product));
        const int32_t size = PlaceCabinet(product, "pack1");
        const Run run = Apply(product, {Package(0, L"pack1", c.path, c.name, size)});
        EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_DONE}), Ids(run.messages));
        EXPECT_EQ(kContent, ReadFileOr(product + c.destination));
    }
}

// The cabinet is missing in every case, so the folders must be made whether or not the package can
// be installed. The doubled backslash in the path counts as one, and type 1 must not bring the
// Plugin folder into being.
TEST_F(ApplyLoop, FoldersAreCreatedUnderTheInstallFolderForEveryType) {
    for (const int16_t type : {0, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        TempFolder product{"apply"};
        Apply(product.Path(), {Package(type, L"missing", L"a\\\\b\\c\\", L"x.dat", 0)});
        EXPECT_TRUE(FolderExists(product / "a\\b\\c"));
        EXPECT_FALSE(FolderExists(product / "Plugin"));
    }
    TempFolder product{"apply"};
    // Without a closing backslash "single" is the start of a file name and not a folder, so the
    // product folder stays empty.
    Apply(product.Path(), {Package(0, L"missing", L"single", L"x.dat", 0)});
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(product.Path()));
}

// The message carries the number of packages reported so far and the number in the list. The type
// 2 package sends none but still counts in the total, so the third package is reported as 2 of 3
// and the count never reaches 3.
TEST_F(ApplyLoop, MessagesCountReportedPackagesOutOfAll) {
    TempFolder product{"apply"};
    const int32_t size = PlaceCabinet(product.Path(), "pack1");
    const Run run = Apply(product.Path(), {Package(0, L"pack1", L"", L"main.dat", size),
                                           Package(2, L"pack1", L"", L"main.dat", size),
                                           Package(1, L"missing", L"", L"main.dat", 7)});
    EXPECT_EQ((std::vector<Message>{{WM_PACKAGE_DONE, 1, 3}, {WM_PACKAGE_FAILED, 2, 3}}),
              run.messages);
}

// Each reported package is followed by a pause of 50 ms, so that the bar's steps
// can be seen. Only a lower bound is checked: a loaded machine makes the loop
// slower, never faster. The packages fail at once (their files are missing), so
// the loop's own work is far below the pauses.
TEST_F(ApplyLoop, PausesAfterEveryReportedPackage) {
    TempFolder product{"apply"};
    const int reported = 10;
    std::vector<PackageInfo> packages;
    for (int i = 0; i < reported; ++i)
        packages.push_back(Package(0, L"missing" + std::to_wstring(i), L"", L"x.dat", 1));
    const ULONGLONG before = GetTickCount64();
    const Run run = Apply(product.Path(), packages);
    const ULONGLONG elapsed = GetTickCount64() - before;
    ASSERT_EQ(static_cast<size_t>(reported), run.messages.size());
    const ULONGLONG pauseMs = 50;
    // The clock moves in steps of up to 16 ms on Windows. One step for the whole
    // measure, not one per pause: the slack stays below a pause, so that a
    // pause left out shows.
    const ULONGLONG clockStepMs = 16;
    // Ten pauses make 500 ms, so at least 484 ms must be measured. With one pause left out, about
    // 450 ms plus the 16 ms of slack stay below 500 and the test fails.
    EXPECT_GE(elapsed + clockStepMs, reported * pauseMs);
}

// The job is built while the handle is still null, and the variable is set afterwards. The message
// arrives only if the job refers to the caller's variable and reads it when posting, so that
// variable has to outlive the job.
TEST_F(ApplyLoop, WindowHandleIsReadAtEachPost) {
    TempFolder product{"apply"};
    HWND handle = nullptr;
    UpdateJob job(handle, AnsiToWide(product.Path()));
    job.packages = {Package(0, L"missing", L"", L"x.dat", 1)};
    handle = window.Handle();
    job.Apply();
    EXPECT_EQ((std::vector<Message>{{WM_PACKAGE_FAILED, 1, 1}}), window.Take());
}

TEST_F(ApplyLoop, SizeTest) {
    struct Case {
        const char* what;
        bool placed;
        int32_t sizeDelta; // manifest size minus the file's (or the size itself)
        int16_t type = 0;  // 4 and 5: the named copy into the install folder waits too
    };
    // A missing file must fail even when the manifest gives size 0: absence does not count as an
    // empty file that matches.
    const Case cases[] = {
        {"missing file, size 0", false, 0},
        {"missing file, size not 0", false, 120},
        {"one byte more than the file", true, 1},
        {"one byte less than the file", true, -1},
        {"one byte more, all-users data", true, 1, 4},
        {"one byte less, per-user data", true, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder product{"apply"};
        int32_t size = c.sizeDelta;
        if (c.placed)
            size += PlaceCabinet(product.Path(), "pack1");
        const Run run = Apply(product.Path(), {Package(c.type, L"pack1", L"", L"main.dat", size)});
        EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_FAILED}), Ids(run.messages));
        EXPECT_FALSE(FileExists(product / "main.dat"));
        // The member must not have been unpacked either, so the size test has to come before the
        // cabinet is opened for extraction.
        EXPECT_FALSE(FileExists(product / "update\\main.dat"));
    }
}

// No plug-in folder exists, so the copy of this type 1 package fails. It is still reported as
// done, and the pair of unpacked file and intended destination goes into the conflict list.
TEST_F(ApplyLoop, FailedCopyIsStillDoneAndRecorded) {
    TempFolder product{"apply"};
    const int32_t size = PlaceCabinet(product.Path(), "pack1");
    const Run run = Apply(product.Path(), {Package(1, L"pack1", L"data\\", L"main.dat.cab", size)});
    EXPECT_EQ((std::vector<UINT>{WM_PACKAGE_DONE}), Ids(run.messages));
    // Stops the test on another count, because the next lines read the first entry.
    ASSERT_EQ(1u, run.conflicts.size());
    EXPECT_EQ(product / "update\\main.dat", run.conflicts[0].src);
    EXPECT_EQ(product / "Plugin\\VAZara08\\DICTS\\data\\main.dat", run.conflicts[0].dst);
    EXPECT_TRUE(FolderExists(product / "data"));
}

TEST_F(ApplyLoop, ChecksumMustMatchBeforeAnythingIsInstalledOrRun) {
    struct Case {
        const char* what;
        int16_t type;
        bool correct; // the right digest, else `bad`
        std::wstring bad;
        bool upperCase;
    };
    // Covers a cabinet with one destination, a cabinet with two and a program. A digest in upper
    // case must match as well, and a malformed one must refuse the package instead of being
    // ignored.
    const Case cases[] = {
        {"good, type 0", 0, true, L"", false},
        {"good in upper case, type 5", 5, true, L"", true},
        {"good, program", 3, true, L"", false},
        {"other digest, type 0", 0, false, kOtherSha256, false},
        {"other digest, type 5", 5, false, kOtherSha256, false},
        {"other digest, program", 3, false, kOtherSha256, false},
        {"too short", 0, false, kOtherSha256.substr(1), false},
        {"not hexadecimal", 0, false, L"x" + kOtherSha256.substr(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder product{"apply"};
        RemoveProductDataFolders();
        ASSERT_TRUE(MakeFolders(UserDataFolder() + "data"));
        const int32_t size = c.type == 3 ? PlaceProgram(product.Path(), "pack1")
                                         : PlaceCabinet(product.Path(), "pack1");
        PackageInfo package = Package(c.type, L"pack1", L"data\\", L"main.dat", size);
        std::string digest;
        // Takes the digest of the package file as it lies in the update folder, not of the member
        // inside, which is also what the manifest's checksum refers to.
        ASSERT_TRUE(FileSha256(product / "update\\pack1.cab", &digest));
        if (c.upperCase)
            for (char& ch : digest)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        package.sha256 = c.correct ? AnsiToWide(digest) : c.bad;
        const Run run = Apply(product.Path(), {package});
        EXPECT_EQ((std::vector<UINT>{c.correct ? WM_PACKAGE_DONE : WM_PACKAGE_FAILED}),
                  Ids(run.messages));
        const bool program = c.type == 3;
        // Exactly one trace is expected for a good digest, the program's log or the installed
        // file, and neither for a bad one. The unpacked member must be gone from the update folder
        // in both events.
        EXPECT_EQ(c.correct && program, FileExists(product / "update\\pack1.log"));
        EXPECT_EQ(c.correct && !program, FileExists(product / "data\\main.dat"));
        EXPECT_FALSE(FileExists(product / "update\\main.dat"));
    }
}

TEST_F(ApplyLoop, EmptyListStillStartsTheScriptAndCreatesBothConfigFolders) {
    TempFolder product{"apply"};
    ASSERT_TRUE(
        WriteFile(product / "register.bat", "echo ran> \"" + product / "done.txt" + "\"\r\n"));
    const Run run = Apply(product.Path(), {});
    EXPECT_TRUE(run.messages.empty());
    EXPECT_TRUE(FolderExists(UserDataFolder() + "config"));
    EXPECT_TRUE(FolderExists(CommonDataFolder() + "config"));
    // The script runs as a process of its own, so its file is waited for and not expected at once
    // when Apply returns.
    EXPECT_TRUE(WaitForContent(product / "done.txt", "ran\r\n", 20000));
}

// Manifest texts that would lead outside the product's folders. The package is
// offered with every destination type, with cabinets placed where the escaping
// texts point, and must leave every watched tree as it was.
class RefusedTexts : public ApplyLoop {
protected:
    // The member tempRoot is built before this runs and so still lies in the ordinary temporary
    // folder. Both variables are changed because Windows looks at TMP before TEMP.
    void SetUp() override {
        ApplyLoop::SetUp();
        // A temporary folder of this test alone, so that other test programs
        // running meanwhile do not change the tree that is compared.
        for (const char* name : {"TMP", "TEMP"}) {
            char value[MAX_PATH + 1] = {};
            GetEnvironmentVariableA(name, value, MAX_PATH);
            savedTemp.emplace_back(name, value);
            SetEnvironmentVariableA(name, tempRoot.Path().c_str());
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : savedTemp)
            SetEnvironmentVariableA(name.c_str(), value.c_str());
        ApplyLoop::TearDown();
    }

    // Watches the parents of the two data folders and not just the folders themselves, so that a
    // file written beside them is noticed too.
    TreeSnapshot Watched() const {
        return TreeSnapshot::TakeFolders({KeyOf(tempRoot.Path()), KeyOf(UserDataFolder() + "..\\"),
                                          KeyOf(CommonDataFolder() + "..\\")});
    }

    TempFolder tempRoot{"refused"};
    std::vector<std::pair<std::string, std::string>> savedTemp;
};

// Goes on behind the inserted value, so a value that contains the token is not replaced again. The
// token must not be empty, since an empty one is found at every position.
std::string ReplaceAll(std::string text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
        text.replace(at, token.size(), value), at += value.size();
    return text;
}

TEST_F(RefusedTexts, TouchNothing) {
    // None leaves the packages valid. That case is the control: it must install and change the
    // watched trees, which proves that the comparison would notice an escape.
    enum Field { None, Version, Path, Name };
    struct Case {
        Field field;
        const char* text; // <temp>: the temporary folder, <root>: the same without drive
    };
    // Besides steps upward and absolute paths, these are texts that Windows reads differently from
    // how they look: "C:data\" is relative to the current folder of that drive, dots and blanks at
    // the end of a name are dropped, NUL.txt still means the device, and a colon after a file name
    // opens a stream.
    const Case cases[] = {
        {None, ""},
        {Version, "..\\pack1"},
        {Version, "../pack1"},
        {Version, "<temp>pack1"},
        {Version, "sub\\pack1"},
        {Version, "pack1."},
        {Version, "pack1 "},
        {Version, "NUL"},
        {Version, "con"},
        {Version, "Com1"},
        {Version, "."},
        {Version, ".."},
        {Version, "a:b"},
        {Path, "..\\"},
        {Path, "../"},
        {Path, "data\\..\\..\\"},
        {Path, "\\"},
        {Path, "\\data\\"},
        {Path, "/data/"},
        {Path, "<temp>"},
        {Path, "<root>"},
        {Path, "C:data\\"},
        {Path, "\\\\?\\<temp>"},
        {Path, "\\\\.\\<temp>"},
        {Path, "\\\\server\\share\\"},
        {Path, "a.\\"},
        {Path, "a..\\"},
        {Path, "a \\"},
        {Path, "CON\\"},
        {Path, "nul\\"},
        {Path, "data\\LPT1\\"},
        {Path, "data:x\\"},
        {Name, "..\\main.dat"},
        {Name, "../main.dat"},
        {Name, "<temp>main.dat"},
        {Name, "<root>main.dat"},
        {Name, "C:main.dat"},
        {Name, "main.dat."},
        {Name, "main.dat "},
        {Name, "NUL.txt"},
        {Name, "nul"},
        {Name, "COM1.dat"},
        {Name, "lpt9"},
        {Name, "main.dat:stream"},
        {Name, "\\main.dat"},
        {Name, "\\\\?\\<temp>main.dat"},
        {Name, "\\\\.\\<temp>main.dat"},
        {Name, "\\\\server\\share\\main.dat"},
    };
    for (const Case& c : cases) {
        std::string text = ReplaceAll(c.text, "<temp>", tempRoot.Path());
        text = ReplaceAll(text, "<root>", tempRoot.Path().substr(2));
        SCOPED_TRACE(text);
        TempFolder product{"product"};
        const int32_t size = PlaceCabinet(product.Path(), "pack1");
        // Cabinets wait where the escaping versions lead: "..\pack1", "<temp>pack1" and
        // "sub\pack1" all find a file. The refusal must therefore come from the text and not from
        // a missing package.
        for (const std::string& copy :
             {product / "pack1.cab", tempRoot / "pack1.cab", product / "update\\sub\\pack1.cab"}) {
            MakeFolders(copy.substr(0, copy.rfind('\\')));
            CopyFileA((product / "update\\pack1.cab").c_str(), copy.c_str(), FALSE);
        }
        // Every destination folder exists beforehand, so no install can fail merely for want of
        // one.
        for (const std::string& folder :
             {product / "data", product / "Plugin\\VAZara08\\DICTS\\data",
              UserDataFolder() + "data", CommonDataFolder() + "data"})
            MakeFolders(folder);
        const std::wstring wide = AnsiToWide(text);
        std::vector<PackageInfo> packages;
        for (const int16_t type : {0, 1, 4, 5}) {
            // Starts from a valid package and replaces just the field under test. The conditional
            // below yields a reference to that field; for None it assigns the name to itself and
            // changes nothing.
            PackageInfo p = Package(type, L"pack1", L"data\\", L"main.dat", size);
            (c.field == Version ? p.version
             : c.field == Path  ? p.path
                                : p.name) = c.field == None ? p.name : wide;
            packages.push_back(p);
        }
        UpdateJob job(window.Handle(), AnsiToWide(product.Path()));
        job.packages = packages;
        GetCommonDataFolder();
        // Taken after all the files and folders of the case are in place, so that the differences
        // show only what the run itself did.
        const auto before = Watched();
        job.Apply();
        // The run's end closes its journal, after the list's save.
        job.temporaryJournal.Close();
        // All four types must end alike, so one destination that lets the text through is enough
        // to fail the case.
        const UINT expected = c.field == None ? WM_PACKAGE_DONE : WM_PACKAGE_FAILED;
        EXPECT_EQ((std::vector<Message>{
                      {expected, 1, 4}, {expected, 2, 4}, {expected, 3, 4}, {expected, 4, 4}}),
                  window.Take());
        // The second snapshot is taken after the journal has been closed, so it shows the trees as
        // a finished run leaves them.
        const std::vector<std::string> changes = before.DifferencesTo(Watched());
        if (c.field == None) {
            EXPECT_FALSE(changes.empty());
            continue;
        }
        EXPECT_EQ(std::vector<std::string>{}, changes);
        EXPECT_TRUE(job.fileConflicts.empty());
    }
}

} // namespace
