// Between the check of a program package's signature and its start, the
// checked file is held so that no one can change, rename or delete it: the
// program started is the program checked. The probe, signed like the updater,
// makes the check and tries all three meanwhile.
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace {

TEST(ProgramHold, TheCheckedProgramCannotBeChangedRenamedOrDeletedMeanwhile) {
    TempFolder folder{"hold"};
    const std::string program = folder / "tool-1.cab";
    ASSERT_TRUE(
        CopyProgram(ThisProgramFolder() + "signed\\publisher\\RecordingProgram.exe", program));
    std::string before;
    ASSERT_TRUE(ReadFile(program, &before));

    // 1: the check failed; 2: opened for writing; 4: renamed; 8: deleted.
    EXPECT_EQ(0, RunProgram(ThisProgramFolder() + "signed\\publisher\\SignatureHoldProbe.exe",
                            "\"" + program + "\""));
    std::string after;
    ASSERT_TRUE(ReadFile(program, &after));
    EXPECT_TRUE(before == after) << "the program changed";
}

} // namespace
