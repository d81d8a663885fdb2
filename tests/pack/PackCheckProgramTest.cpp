// What `check --install` and `check --certificate` predict for program
// packages: a signed updater starts only programs signed with its own
// certificate; and what `make` says of a program package. With the copies that
// the set-up test signed (folders below bin\signed\).
#include "engine/Sha256.h"
#include "tests/pack/PackerRun.h"
#include "tests/signing/UpdateSigning.h"
#include "tests/support/SignedCopies.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace pack_testing;
using namespace testing_support;

namespace {

struct ProgramCase {
    const char* name;
    const char* updater; // below the test program's folder; empty: --certificate instead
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
    {"CertificateOfTheSamePublisher", "", kSamePublisher, true, true},
    {"CertificateWithUnsignedProgram", "", "RecordingProgram.exe", false, true},
    {"CertificateOfAnotherPublisher", "", kOtherPublisher, false, true},
};

// The certificate that signed the copies of kSignedUpdater and kSamePublisher.
std::string PublisherCertificate() {
    return ThisProgramFolder() + "signed\\keys\\publisher.pem";
}

std::string Bare(const std::string& folder) {
    return folder.substr(0, folder.size() - 1);
}

class ProgramPrediction : public ::testing::TestWithParam<ProgramCase> {
protected:
    TempFolder update{"packprogram"};
    TempFolder install{"packprograminstall"};
};

TEST_P(ProgramPrediction, FollowsTheInstalledUpdatersCertificate) {
    const ProgramCase& c = GetParam();
    const std::string bin = ThisProgramFolder();
    ASSERT_TRUE(MakeFolders(update / "update"));
    const std::string cabinet = update / "update\\tool-1.cab";
    ASSERT_TRUE(CopyFileA((bin + c.program).c_str(), cabinet.c_str(), FALSE));
    std::string sha256;
    ASSERT_TRUE(FileSha256(cabinet, &sha256));
    ASSERT_TRUE(
        WriteFile(update / "updatef.conf",
                  "[tool]\r\nversion=tool-1\r\ntype=3\r\nsize=1\r\nsha256=" + sha256 + "\r\n"));
    std::string against = "--certificate \"" + PublisherCertificate() + "\"";
    if (*c.updater != '\0') {
        ASSERT_TRUE(
            CopyFileA((bin + c.updater).c_str(), (install / "Stowlark.exe").c_str(), FALSE));
        against = "--install \"" + Bare(install.Path()) + "\"";
    }
    const PackerResult result = RunPacker("check " + against + " \"" + Bare(update.Path()) + "\"");

    EXPECT_EQ(c.starts && !c.refusesTheManifest ? 0 : 1, result.exitCode) << result.output;
    EXPECT_EQ(c.refusesTheManifest ? 1u : 0u,
              result.LinesWith("a signed updater refuses the update").size())
        << result.output;
    const std::vector<std::string> reasons = result.LinesWith("[tool] program: ");
    EXPECT_EQ(c.starts ? 0u : 1u, reasons.size()) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramPrediction, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A manifest that the publisher signed does not vouch for a program package's
// file: checked against the certificate, an unsigned program fails and the
// check never says that the whole update is the publisher's.
TEST(SignedProgramUpdate, PassesWholeOnlyWithTheProgramSigned) {
    const struct {
        const char* program;
        long exitCode;
        size_t programFailures;
        size_t wholePasses;
    } rows[] = {{kSamePublisher, 0, 0, 1}, {"RecordingProgram.exe", 1, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        TempFolder update{"packsignedprogram"};
        ASSERT_TRUE(MakeFolders(update / "update"));
        const std::string cabinet = update / "update\\tool-1.cab";
        ASSERT_TRUE(CopyFileA((ThisProgramFolder() + row.program).c_str(), cabinet.c_str(), FALSE));
        std::string sha256;
        ASSERT_TRUE(FileSha256(cabinet, &sha256));
        ASSERT_TRUE(signing_testing::PublishManifest(
            "[update]\r\nserial=9\r\n[tool]\r\nversion=tool-1\r\ntype=3\r\nsize=1\r\nsha256=" +
                sha256 + "\r\n",
            "publisher", update / "updatef.conf"));
        const PackerResult result = RunPacker("check --certificate \"" + PublisherCertificate() +
                                              "\" \"" + Bare(update.Path()) + "\"");
        EXPECT_EQ(row.exitCode, result.exitCode) << result.output;
        EXPECT_EQ(row.programFailures, result.LinesWith("[tool] program: ").size())
            << result.output;
        EXPECT_EQ(row.wholePasses, result.LinesWith("signed by the updater's publisher").size())
            << result.output;
        EXPECT_EQ(0u, result.LinesWith("refuses the update").size()) << result.output;
    }
}

// A plain check names a signature beside the manifest: one over the
// manifest's bytes as not checked against a certificate, and one that the
// manifest no longer matches, changed after signing, as one that a signed
// updater refuses.
TEST(PlainCheck, NamesAStaleSignature) {
    TempFolder update{"packstale"};
    ASSERT_TRUE(MakeFolders(update / "update"));
    const std::string manifest = "[update]\r\nserial=20270101000000\r\n";
    ASSERT_TRUE(signing_testing::PublishManifest(manifest, "publisher", update / "updatef.conf"));
    const PackerResult fresh = RunPacker("check \"" + Bare(update.Path()) + "\"");
    EXPECT_EQ(0, fresh.exitCode) << fresh.output;
    EXPECT_EQ(1u, fresh
                      .LinesWith("updatef.conf.sig is a signature over this manifest, not "
                                 "checked against a certificate")
                      .size())
        << fresh.output;
    ASSERT_TRUE(WriteFile(update / "updatef.conf", manifest + "[later]\r\n"));
    const PackerResult stale = RunPacker("check \"" + Bare(update.Path()) + "\"");
    EXPECT_EQ(0, stale.exitCode) << stale.output;
    EXPECT_EQ(1u, stale.LinesWith("updatef.conf.sig is no signature over this manifest").size())
        << stale.output;
}

// Against an installation, the serial that this user's updater applied last
// decides as it does for the signed updater: an update whose serial is not
// above it is refused, however well it is signed.
TEST(InstalledSerial, AnUpdateNotAboveTheAppliedSerialIsRefused) {
    const std::string state = ProductDataFolder(false) + "config\\stowlark.state";
    ASSERT_TRUE(MakeFolders(ProductDataFolder(false) + "config"));
    TempFolder install{"packserialinstall"};
    ASSERT_TRUE(CopyFileA((ThisProgramFolder() + kSignedUpdater).c_str(),
                          (install / "Stowlark.exe").c_str(), FALSE));
    TempFolder update{"packserial"};
    ASSERT_TRUE(MakeFolders(update / "update"));
    ASSERT_TRUE(signing_testing::PublishManifest("[update]\r\nserial=20270101000000\r\n",
                                                 "publisher", update / "updatef.conf"));
    const struct {
        const char* applied; // empty: no record
        long exitCode;
        size_t refusals;
    } rows[] = {
        {"", 0, 0}, {"20261231000000", 0, 0}, {"20270101000000", 1, 1}, {"20270101000001", 1, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.applied);
        DeleteFileA(state.c_str());
        if (*row.applied) {
            ASSERT_TRUE(
                WriteFile(state, std::string("[update]\r\nserial=") + row.applied + "\r\n"));
        }
        const PackerResult result = RunPacker("check --install \"" + Bare(install.Path()) +
                                              "\" \"" + Bare(update.Path()) + "\"");
        EXPECT_EQ(row.exitCode, result.exitCode) << result.output;
        EXPECT_EQ(row.refusals,
                  result.LinesWith("refuses the update: update serial 20270101000000 is not above")
                      .size())
            << result.output;
    }
    DeleteFileA(state.c_str());
}

// make says when a program package carries no signature, which a signed
// updater never starts, and refuses a DLL, which no updater can start.
TEST(ProgramPackageMake, WarnsOfAnUnsignedProgramAndRefusesADll) {
    TempFolder temp{"packmakeprogram"};
    const std::string bin = ThisProgramFolder();
    ASSERT_TRUE(
        CopyFileA((bin + "RecordingProgram.exe").c_str(), (temp / "unsigned.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((bin + kSamePublisher).c_str(), (temp / "signed.exe").c_str(), FALSE));
    std::string library;
    ASSERT_TRUE(ReadFile(bin + "RecordingProgram.exe", &library));
    const size_t pe =
        static_cast<unsigned char>(library[60]) | static_cast<unsigned char>(library[61]) << 8;
    library[pe + 23] = static_cast<char>(library[pe + 23] | 0x20); // IMAGE_FILE_DLL
    ASSERT_TRUE(WriteFile(temp / "tool.dll", library));
    const struct {
        const char* file;
        long exitCode;
        const char* says; // one line holds it
    } rows[] = {{"unsigned.exe", 0, "carries no signature"},
                {"signed.exe", 0, ""},
                {"tool.dll", 3, "is a DLL, which the updater cannot start"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(
            WriteFile(temp / "list.ini", std::string("[tool]\nfile=") + row.file + "\ntype=3\n"));
        const std::string out = temp / (std::string("out-") + row.file);
        const PackerResult result = RunPacker("make \"" + temp / "list.ini" + "\" \"" + out + "\"");
        EXPECT_EQ(row.exitCode, result.exitCode) << result.output;
        if (*row.says) {
            EXPECT_EQ(1u, result.LinesWith(row.says).size()) << result.output;
        } else {
            EXPECT_EQ(0u, result.LinesWith("signature").size()) << result.output;
        }
    }
}

} // namespace
