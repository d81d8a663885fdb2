// Whole runs with the product, and its update folder with it, on the fault
// drive, filled to leave chosen free space: a full disk must never leave a
// product file partly written, empty, or named by the conflict list half made,
// and must never be reported as an install.
#include "tests/e2e/WholeRun.h"
#include "tests/faults/FaultDrive.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace e2e_testing;
using namespace fault_testing;

namespace {

// One cabinet package of a run: what its target held and what it carries.
struct Carried {
    std::string section;
    std::string name;
    std::string before;
    std::string after;
};

// The outcome word of a package's line in the run log ("installed",
// "conflict", "failed", ...), empty when the package has no line.
std::string LoggedOutcome(const std::string& log, const std::string& section) {
    const std::string start = "package [" + section + "] ";
    const size_t line = log.find(start);
    if (line == std::string::npos)
        return std::string();
    const size_t word = log.find(": ", line);
    const size_t end = log.find_first_of(" \r\n", word + 2);
    return log.substr(word + 2, end - word - 2);
}

// Compares contents by size and bytes, without printing megabytes.
::testing::AssertionResult Holds(const std::string& path, const std::string& expected) {
    const std::string now = ReadFileOr(path);
    if (now == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds " << now.size() << " bytes, not the expected " << expected.size();
}

std::string LoggedLine(const std::string& log, const std::string& section) {
    const size_t line = log.find("package [" + section + "] ");
    if (line == std::string::npos)
        return std::string();
    return log.substr(line, log.find('\n', line) - line);
}

class ProductOnFaultDrive : public WholeRun {
protected:
    void SetUp() override {
        WholeRun::SetUp();
        ASSERT_TRUE(FaultDrive::Present());
    }
    void TearDown() override {
        WaitForTheRunsPrograms();
        WholeRun::TearDown();
    }

    // The main program and the post-install script's interpreter that every
    // run starts may still run from the drive, and the script writes its
    // record there: the next lay-out and filling must find the drive as the
    // test left it. Nothing else in the prefix of these tests runs a script.
    static void WaitForTheRunsPrograms() {
        WaitUntil(
            [] {
                return !ProgramRuns("F:\\product\\vantle.exe") &&
                       ProcessIdsNamed(L"cmd.exe").empty();
            },
            30000);
    }

    // Lays the packages out in a product on the drive, each target with its
    // old content.
    Product LayOut(const std::vector<Carried>& packages) {
        Product product(drive.Folder("product"));
        EXPECT_TRUE(MakeFolders(product.folder + "data"));
        for (const Carried& package : packages) {
            EXPECT_TRUE(WriteFile(product.folder + "data\\" + package.name, package.before));
            product.AddCabinet(package.section, package.section + "-2", 0, "data\\", package.name,
                               package.name, package.after);
        }
        return product;
    }

    // What a failed copy leaves at the least: the target holds its old or its
    // whole new content, the new one exactly when the log says "installed", and
    // the aside is gone.
    void ExpectTargetsWhole(const Product& product, const std::vector<Carried>& packages) {
        const std::string log = ReadFileOr(logPath);
        for (const Carried& package : packages) {
            const std::string target = product.folder + "data\\" + package.name;
            const std::string now = ReadFileOr(target);
            const std::string outcome = LoggedOutcome(log, package.section);
            EXPECT_TRUE(now == package.before || now == package.after)
                << package.name << " holds " << now.size() << " bytes, neither its old "
                << package.before.size() << " nor its new " << package.after.size() << "; "
                << LoggedLine(log, package.section);
            EXPECT_EQ(outcome == "installed", now == package.after)
                << package.name << ": " << LoggedLine(log, package.section);
            EXPECT_FALSE(PathExists(target + "rename_file")) << target << "rename_file stays";
        }
    }

    // What a run leaves on a full drive, whatever became of each package: each
    // target holds its old or its whole new content, the new one exactly when
    // the log says "installed"; every entry of the conflict list promises the
    // whole content; nothing temporary and no aside stays.
    void ExpectNothingPartial(const Product& product, const std::vector<Carried>& packages) {
        ExpectTargetsWhole(product, packages);
        CarriedContent carried;
        for (const Carried& package : packages)
            carried[product.folder + "data\\" + package.name] = package.after;
        EXPECT_TRUE(ConflictListIsSound(product.folder, carried));
        for (const std::string& name : ListFolder(product.folder + "data")) {
            EXPECT_EQ(std::string::npos, name.find("~stowlark")) << name << " stays";
            EXPECT_EQ(std::string::npos, name.find("rename_file")) << name << " stays";
        }
    }

    FaultDrive drive;
};

// Today's behaviour on a drive with room for everything: the fixture and the
// drive do what the full-drive cases rely on.
using FullDrive = ProductOnFaultDrive;

TEST_F(FullDrive, ARunWithRoomInstallsEveryPackage) {
    const std::vector<Carried> packages = {
        {"big", "big.dat", "old big", RandomContent(700000, 1)},
        {"small", "small.txt", "old small", "new small"},
    };
    Product product = LayOut(packages);
    ASSERT_TRUE(drive.LeaveFree(3u << 20));
    EXPECT_EQ(0, Run(product));
    EXPECT_FALSE(PathExists(manifestPath));
    for (const Carried& package : packages)
        EXPECT_TRUE(Holds(product.folder + "data\\" + package.name, package.after));
    ExpectNothingPartial(product, packages);
}

// A failed copy after the old target went aside puts it back: the drive fills
// up the moment the target is moved aside, so the new file cannot be written.
// The room check before the copy counts the new file once, beside the old one
// that the aside still holds: after the extraction the drive holds exactly one
// copy more, so the filling needs to win only the copy's last page.
TEST_F(FullDrive, AFailedCopyPutsTheAsideBack) {
    constexpr unsigned long long kNewSize = 3u << 20;
    const std::vector<Carried> packages = {
        {"big", "big.dat", RandomContent(300000, 2), std::string(kNewSize, 'n')},
    };
    const std::string target = drive.Folder("product") + "data\\big.dat";
    bool copyFailed = false;
    int attempts = 0;
    // The copy may now and then win the race against the filling: then the
    // step under test was not reached, and the run is made once more.
    for (; attempts < 5 && !copyFailed; ++attempts) {
        RemoveRunFiles();
        Product product = LayOut(packages);
        // The member compresses to almost nothing: the cabinet takes no room
        // worth counting.
        ASSERT_TRUE(drive.LeaveFree(2 * kNewSize));
        FillWhenSeen fill(target + "rename_file");
        EXPECT_EQ(0, Run(product));
        const bool filled = fill.Stop();
        const std::string line = LoggedLine(ReadFileOr(logPath), "big");
        // Refused before the aside, the copy would never meet the filling.
        ASSERT_EQ(std::string::npos, line.find("not enough space")) << line;
        copyFailed = filled && LoggedOutcome(ReadFileOr(logPath), "big") != "installed";
        if (!copyFailed) {
            WaitForTheRunsPrograms();
            drive.RemoveFiller();
            continue;
        }
        EXPECT_TRUE(Holds(target, packages[0].before)) << "the old target is back";
        ExpectTargetsWhole(product, packages);
    }
    EXPECT_TRUE(copyFailed) << "the drive never filled between the move aside and the copy";
    std::printf("runs made until a copy met the full drive: %d\n", attempts);
}

// The mended behaviour on a full drive (a short write is a failed write, the
// free space is checked before each extraction and copy).
using FullDriveMended = ProductOnFaultDrive;

// From no room at all to room for all but the last copy: every level stops
// the run at another step of the extraction or the copy.
TEST_F(FullDriveMended, NothingPartialIsInstalledOrListedAtAnyFreeSpace) {
    const std::vector<Carried> packages = {
        {"big", "big.dat", "old big", RandomContent(700000, 3)},
        {"second", "second.dat", "old second", RandomContent(300000, 4)},
        {"small", "small.txt", "old small", "new small"},
    };
    for (const unsigned long long free : {0ULL, 64ULL << 10, 400ULL << 10, 800ULL << 10,
                                          1200ULL << 10, 1700ULL << 10, 2200ULL << 10}) {
        SCOPED_TRACE("free space " + std::to_string(free));
        RemoveRunFiles();
        Product product = LayOut(packages);
        ASSERT_TRUE(drive.LeaveFree(free));
        EXPECT_EQ(0, Run(product));
        ExpectNothingPartial(product, packages);
        if (free == 0) {
            const std::string log = ReadFileOr(logPath);
            for (const Carried& package : packages)
                EXPECT_NE("installed", LoggedOutcome(log, package.section)) << package.section;
        }
        WaitForTheRunsPrograms();
        drive.RemoveFiller();
        RemoveTree(product.folder);
    }
}

TEST_F(FullDriveMended, APackageThatCannotFitSaysSo) {
    const std::vector<Carried> packages = {
        {"big", "big.dat", "old big", RandomContent(2u << 20, 5)},
    };
    Product product = LayOut(packages);
    // Room for the cabinet's member, not for a second copy of it beside the
    // target.
    ASSERT_TRUE(drive.LeaveFree((2u << 20) + (256u << 10)));
    EXPECT_EQ(0, Run(product));
    const std::string line = LoggedLine(ReadFileOr(logPath), "big");
    EXPECT_NE(std::string::npos, line.find("not enough space on the drive of ")) << line;
    EXPECT_EQ("failed", LoggedOutcome(ReadFileOr(logPath), "big")) << line;
    ExpectNothingPartial(product, packages);
}

// A target held open with read and write sharing refuses the rename over it,
// and the new file is copied over it in place. The drive has room for the
// member and for one copy beside the target, not for a copy in place besides:
// the copy beside the target is deleted first, so the target gets the whole new
// file, never half of it.
TEST_F(FullDriveMended, TheCopyInPlaceNeverLeavesAHalfWrittenTarget) {
    const std::vector<Carried> packages = {
        {"held", "held.dat", RandomContent(1u << 20, 6), RandomContent(2u << 20, 7)},
    };
    Product product = LayOut(packages);
    const std::string target = product.folder + "data\\held.dat";
    ASSERT_TRUE(drive.LeaveFree((4u << 20) + (512u << 10)));
    {
        CHandle held(CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(0, Run(product));
    }
    EXPECT_TRUE(Holds(target, packages[0].after));
    ExpectNothingPartial(product, packages);
}

} // namespace
