// The packer making an update on the fault drive, full at every step of the
// make: the cabinets written piece by piece, the manifest, the read-back's
// extraction beside them, the final rename. A make either ends with exit code 0
// and the whole update, or fails with "cannot write" and leaves nothing.
#include "tests/faults/FaultDrive.h"
#include "tests/pack/PackerRun.h"
#include "tests/support/TemporaryFolderMoved.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fault_testing;
using namespace pack_testing;
using namespace testing_support;

namespace {

constexpr long kExitSuccess = 0;
constexpr long kExitCannotWrite = 5;

// Large enough to be compressed in pieces; compressible, so that the cabinet
// and the read-back's copy of the member both fit the drive.
std::string Dictionary(size_t size) {
    const std::string noise = RandomContent(size / 4, 9);
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "headword " + std::to_string(i % 7919) + " " +
                noise.substr(i * 3 % noise.size(), 6) + "\r\n";
    text.resize(size);
    return text;
}

class FullPackDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FaultDrive::Present());
        ASSERT_TRUE(WriteFile(sources / "english.dict", Dictionary((9u << 20) + 77)));
        ASSERT_TRUE(WriteFile(sources / "readme.txt", "the new read-me\r\n"));
        ASSERT_TRUE(WriteFile(sources / "list.ini",
                              "[english]\nfile=english.dict\ntype=1\npath=english\\\n"
                              "[readme]\nfile=readme.txt\ntype=0\npath=docs\\\n"));
    }

    PackerResult Make(const std::string& out) {
        return RunPacker("make --serial 1766300000 \"" + sources / "list.ini" + "\" \"" + out +
                         "\"");
    }

    TempFolder sources{"fullpack"};
};

// From no room to room for all of it: each level stops the make at another
// step, and none leaves a part of an update or a work folder on the drive.
TEST_F(FullPackDrive, AMakeEndsWholeOrLeavesNothing) {
    FaultDrive drive;
    const std::string out = drive.Folder("release") + "out";
    const PackerResult roomy = Make(out);
    ASSERT_EQ(kExitSuccess, roomy.exitCode) << roomy.output;
    const auto made = FilesBelow(out);
    RemoveTree(out);
    for (const unsigned long long free :
         {0ULL, 16ULL << 10, 1ULL << 20, 2ULL << 20, 3ULL << 20, 5ULL << 20, 8ULL << 20,
          10ULL << 20, 11ULL << 20, 12ULL << 20, 13ULL << 20}) {
        SCOPED_TRACE("free space " + std::to_string(free));
        ASSERT_TRUE(drive.LeaveFree(free));
        const PackerResult result = Make(out);
        if (result.exitCode == kExitSuccess) {
            EXPECT_EQ(made, FilesBelow(out)) << result.output;
            RemoveTree(out);
        } else {
            EXPECT_EQ(kExitCannotWrite, result.exitCode) << result.output;
        }
        EXPECT_EQ(std::vector<std::string>{}, ListFolder(drive.Folder("release"))) << result.output;
        EXPECT_EQ(std::string::npos, result.output.find("would fail")) << result.output;
        drive.RemoveFiller();
    }
}

// A manifest that the drive cuts short is a manifest not written: the make
// says so with "cannot write", not as an update that would fail, and leaves
// nothing. Its long description makes the manifest the one write that cannot
// fit.
TEST_F(FullPackDrive, AManifestCutShortIsAWriteThatFailed) {
    ASSERT_TRUE(WriteFile(sources / "long.ini", "[readme]\nfile=readme.txt\ntype=0\ndesc=" +
                                                    std::string(1u << 20, 'd') + "\n"));
    FaultDrive drive;
    const std::string out = drive.Folder("release") + "out";
    const std::string make =
        "make --serial 1766300000 \"" + sources / "long.ini" + "\" \"" + out + "\"";
    const PackerResult roomy = RunPacker(make);
    ASSERT_EQ(kExitSuccess, roomy.exitCode) << roomy.output;
    RemoveTree(out);
    ASSERT_TRUE(drive.LeaveFree(256u << 10));
    const PackerResult full = RunPacker(make);
    EXPECT_EQ(kExitCannotWrite, full.exitCode) << full.output;
    EXPECT_EQ(1u, full.LinesWith("cannot write ").size()) << full.output;
    EXPECT_EQ(1u, full.LinesWith("updatef.conf").size()) << full.output;
    EXPECT_EQ(std::string::npos, full.output.find("would fail")) << full.output;
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(drive.Folder("release"))) << full.output;
    drive.RemoveFiller();
}

// A check whose temporary folder has no room for a cabinet's member has not
// checked that package: it says so, and does not pass for a whole check or
// for a finding about the update.
TEST_F(FullPackDrive, ACheckWithoutRoomToExtractSaysItCheckedNotEverything) {
    FaultDrive drive;
    const std::string out = sources / "out";
    ASSERT_EQ(kExitSuccess, Make(out).exitCode);
    const std::string temporary = drive.Folder("temp");
    const TemporaryFolderMoved moved(temporary);
    ASSERT_TRUE(drive.LeaveFree(2u << 20));
    const PackerResult full = RunPacker("check \"" + out + "\"");
    EXPECT_EQ(kExitCannotWrite, full.exitCode) << full.output;
    EXPECT_EQ(1u, full.LinesWith("] not checked: cannot extract the cabinet into ").size())
        << full.output;
    EXPECT_EQ(1u,
              full.LinesWith("0 would fail, 0 would be a conflict, 1 could not be checked").size())
        << full.output;
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(temporary)) << full.output;

    drive.RemoveFiller();
    const PackerResult roomy = RunPacker("check \"" + out + "\"");
    EXPECT_EQ(kExitSuccess, roomy.exitCode) << roomy.output;
}

} // namespace
