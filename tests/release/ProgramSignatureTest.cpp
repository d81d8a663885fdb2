// A signed updater starts a program package only when the package carries a
// valid signature by the updater's own certificate; an unsigned updater starts
// every program. Whole runs of signed and unsigned copies of the updater, with
// the copies that the set-up test signed (folders below bin\signed\), and
// updates that the publisher signed: the program's own check is what is left.
#include "tests/e2e/WholeRun.h"
#include "tests/signing/UpdateSigning.h"
#include "tests/support/SignedCopies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace e2e_testing;
using namespace testing_support;

namespace {

struct ProgramCase {
    const char* name;
    const char* updater; // below the test program's folder
    const char* program;
    bool runs;
    // The update is refused whole, before its program is looked at.
    bool refused = false;
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

const ProgramCase kCases[] = {
    {"SignedBySamePublisher", kSignedUpdater, kSamePublisher, true},
    {"Unsigned", kSignedUpdater, "RecordingProgram.exe", false},
    {"SignedByAnotherPublisher", kSignedUpdater, kOtherPublisher, false},
    {"ChangedAfterSigning", kSignedUpdater, kChangedAfterSigning, false},
    // An updater whose own signature no longer verifies has no publisher to
    // trust.
    {"UpdaterChangedAfterSigning", kUpdaterChangedAfterSigning, kSamePublisher, false, true},
    // The unsigned updater checks nothing, whatever the program carries.
    {"UnsignedUpdaterWithUnsignedProgram", "Stowlark.exe", "RecordingProgram.exe", true},
    {"UnsignedUpdaterWithAnotherPublisher", "Stowlark.exe", kOtherPublisher, true},
    {"UnsignedUpdaterWithChangedProgram", "Stowlark.exe", kChangedAfterSigning, true},
};

class ProgramPackageSignature : public WholeRun, public ::testing::WithParamInterface<ProgramCase> {
protected:
    // The run log's event for the package, after its time prefix.
    std::string PackageEvent() const {
        const std::string log = ReadFileOr(logPath);
        const std::string start = "package [tool] ";
        const size_t at = log.find(start);
        if (at == std::string::npos)
            return "<no package line in the log: " + log + ">";
        return log.substr(at, log.find("\r\n", at) - at);
    }
};

TEST_P(ProgramPackageSignature, StartsOnlyProgramsOfTheUpdatersPublisher) {
    const ProgramCase& c = GetParam();
    Product product(temp.Path());
    ASSERT_TRUE(CopyProgram(ThisProgramFolder() + c.updater, product.folder + "Stowlark.exe"));
    product.AddProgram("tool", "tool-1", c.program);
    product.manifest +=
        "sha256=" + signing_testing::Sha256Of(product.Update("tool-1.cab")) + "\r\n";
    ASSERT_TRUE(signing_testing::PublishManifest(signing_testing::WithSerial(product.manifest, "1"),
                                                 "publisher", manifestPath));
    product.manifest.clear();
    DeleteFileA((configFolder + "stowlark.state").c_str());

    EXPECT_EQ(0, Run(product));
    DeleteFileA((configFolder + "stowlark.state").c_str());
    ExpectRunEnded(product);

    const std::string event = "package [tool] type 3 version tool-1: ";
    if (c.refused) {
        EXPECT_NE(std::string::npos,
                  ReadFileOr(logPath).find("update not signed by the updater's publisher: the "
                                           "updater's own signature does not verify"))
            << ReadFileOr(logPath);
        EXPECT_EQ("<no package line in the log: " + ReadFileOr(logPath) + ">", PackageEvent());
        EXPECT_FALSE(FileExists(product.Update("tool-1.log"))) << "the program ran";
    } else if (c.runs) {
        EXPECT_EQ(Logged(event + "ran " + product.Update("tool-1.cab")), PackageEvent());
        EXPECT_EQ("\n", ReadFileOr(product.Update("tool-1.log"))) << "the program ran, once";
    } else {
        EXPECT_EQ(event + "failed program not signed by the updater's publisher", PackageEvent());
        EXPECT_FALSE(FileExists(product.Update("tool-1.log"))) << "the program ran";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramPackageSignature, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
