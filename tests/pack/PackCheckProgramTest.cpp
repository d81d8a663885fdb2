// What `check --install` predicts for program packages: a signed updater starts
// only programs signed with its own certificate. With the copies that the set-up
// test signed (folders below bin\signed\).
#include "engine/Sha256.h"
#include "tests/pack/PackerRun.h"
#include "tests/support/SignedCopies.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace pack_testing;
using namespace testing_support;

namespace {

// Pairs an installed updater with the program a package carries. The two flags are separate
// verdicts, since a program that may start does not help when the updater refuses the manifest as
// a whole.
struct ProgramCase {
    const char* name;
    const char* updater; // below the test program's folder
    const char* program;
    bool starts;
    // A signed updater also refuses this manifest, which nobody signed.
    bool refusesTheManifest;
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

const ProgramCase kCases[] = {
    {"SignedBySamePublisher", kSignedUpdater, kSamePublisher, true, true},
    {"Unsigned", kSignedUpdater, "RecordingProgram.exe", false, true},
    {"SignedByAnotherPublisher", kSignedUpdater, kOtherPublisher, false, true},
    {"ChangedAfterSigning", kSignedUpdater, kChangedAfterSigning, false, true},
    {"UpdaterChangedAfterSigning", kUpdaterChangedAfterSigning, kSamePublisher, false, true},
    {"UnsignedUpdaterWithAnotherPublisher", "Stowlark.exe", kOtherPublisher, true, false},
    {"UnsignedUpdaterWithUnsignedProgram", "Stowlark.exe", "RecordingProgram.exe", true, false},
};

class ProgramPrediction : public ::testing::TestWithParam<ProgramCase> {
protected:
    TempFolder update{"packprogram"};
    TempFolder install{"packprograminstall"};
};

TEST_P(ProgramPrediction, FollowsTheInstalledUpdatersCertificate) {
    const ProgramCase& c = GetParam();
    const std::string bin = ThisProgramFolder();
    ASSERT_TRUE(CopyFileA((bin + c.updater).c_str(), (install / "Stowlark.exe").c_str(), FALSE));
    ASSERT_TRUE(MakeFolders(update / "update"));
    // For this package type the file named .cab is the program itself, copied as it stands, so its
    // signature is there for the check to read.
    const std::string cabinet = update / "update\\tool-1.cab";
    ASSERT_TRUE(CopyFileA((bin + c.program).c_str(), cabinet.c_str(), FALSE));
    std::string sha256;
    ASSERT_TRUE(FileSha256(cabinet, &sha256));
    // The checksum is the copy's real one, so that it adds no failure of its own. The size of 1 is
    // not, yet two rows expect exit code 0: a wrong size must not fail a package of this type.
    ASSERT_TRUE(
        WriteFile(update / "updatef.conf",
                  "[tool]\r\nversion=tool-1\r\ntype=3\r\nsize=1\r\nsha256=" + sha256 + "\r\n"));
    // Drops the folder's final backslash, which would otherwise escape the closing quote of the
    // argument.
    auto bare = [](const std::string& folder) { return folder.substr(0, folder.size() - 1); };
    const PackerResult result = RunPacker("check --install \"" + bare(install.Path()) + "\" \"" +
                                          bare(update.Path()) + "\"");

    // Success needs both verdicts: SignedBySamePublisher starts its program but refuses the
    // manifest, so it expects 1, while the two rows with the unsigned updater expect 0.
    EXPECT_EQ(c.starts && !c.refusesTheManifest ? 0 : 1, result.exitCode) << result.output;
    EXPECT_EQ(c.refusesTheManifest ? 1u : 0u,
              result.LinesWith("a signed updater refuses the update").size())
        << result.output;
    // A program that would not start gives exactly one reason, and one that would start gives
    // none, whatever becomes of the manifest.
    const std::vector<std::string> reasons = result.LinesWith("[tool] program: ");
    EXPECT_EQ(c.starts ? 0u : 1u, reasons.size()) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramPrediction, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
