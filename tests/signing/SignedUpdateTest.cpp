// A signed updater applies an update only when its publisher signed all of it:
// the manifest's bytes (a detached signature beside it), every cabinet (the
// sha256 the signed manifest names) and its freshness (a serial above the
// last one applied). An unsigned updater applies what it finds, as it always
// has. Whole runs of the copies that the set-up test signed (bin\signed\),
// with updates signed by the publisher's own signing step.
#include "tests/signing/SignedRun.h"
#include "tests/signing/UpdateSigning.h"
#include "tests/support/SignedCopies.h"
#include "tests/support/WineOverrides.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace e2e_testing;
using namespace testing_support;
using namespace signing_testing;

namespace {

TEST_F(SignedUpdate, AppliesWhatThePublisherSignedAndRecordsItsSerial) {
    Product product = MakeProduct();
    AddFile(product, "readme", "readme.txt", "new readme");
    AddFile(product, "notes", "notes.txt", "new notes");
    Publish(WithSerial(product.manifest, "41"), "publisher");

    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ("new notes", ReadFileOr(product.folder + "notes.txt"));
    EXPECT_EQ("<no refusal>", Refusal());
    EXPECT_EQ("41", RecordedSerial());
    EXPECT_FALSE(FileExists(signaturePath)) << "the signature goes with the manifest";
}

// The verification loads the system's cryptography libraries at run time; a
// copy planted beside the updater (which runs from a folder that updates
// fill) must never be the one loaded, also when every check runs.
TEST_F(SignedUpdate, VerifiesWithTheSystemsLibrariesOnly) {
    const std::vector<std::string> names = {"crypt32", "wintrust", "bcrypt", "cabinet"};
    Product product = MakeProduct();
    for (const std::string& name : names)
        ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "PlantedLibrary.dll",
                                product.folder + name + ".dll"));
    ASSERT_TRUE(
        CopyProgram(ThisProgramFolder() + "UnsafeLoader.exe", product.folder + "UnsafeLoader.exe"));
    PreferLibrariesBesideProgram forControl("UnsafeLoader.exe", names);
    PreferLibrariesBesideProgram forUpdater("Stowlark.exe", names);
    // The set-up means something only if a careless program picks them up.
    ASSERT_EQ(0, RunProgram(product.folder + "UnsafeLoader.exe",
                            "crypt32.dll wintrust.dll bcrypt.dll cabinet.dll"));
    for (const std::string& name : names) {
        const std::string marker = product.folder + name + ".dll.loaded";
        ASSERT_TRUE(FileExists(marker)) << name << " was not picked up by the control loader";
        DeleteFileA(marker.c_str());
    }
    AddFile(product, "readme", "readme.txt", "new readme");
    Publish(WithSerial(product.manifest, "3"), "publisher");

    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt")) << "not verified whole";
    for (const std::string& name : names)
        EXPECT_FALSE(FileExists(product.folder + name + ".dll.loaded")) << name << " was loaded";
}

// How each case spoils the update that the publisher would sign.
struct RefusedCase {
    const char* name;
    const char* signer;   // empty: no signature
    const char* serial;   // in the manifest; null: no update section
    const char* recorded; // the serial recorded before the run; null: none
    bool changeManifest;  // one byte of the manifest changed after signing
    bool changeCabinet;   // one byte of the second cabinet changed after signing
    bool dropSha256;      // the second package names no sha256
    const char* reason;   // the start of the logged reason
    // The manifest marked with another code page than the machine's, and a
    // text beyond ASCII in it.
    bool otherCodePage = false;
    bool largeSignature = false; // the signature file padded past what is read
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

const RefusedCase kRefused[] = {
    {"Unsigned", "", "5", nullptr, false, false, false, "no signature"},
    {"SignedByAnotherCertificate", "other", "5", nullptr, false, false, false,
     "signed by another certificate"},
    // Wine's own verification passes this one: only the updater's comparison
    // of the signed digest with the manifest's refuses it.
    {"ManifestChangedAfterSigning", "publisher", "5", nullptr, true, false, false,
     "the signature is not over this manifest"},
    {"CabinetChangedAfterSigning", "publisher", "5", nullptr, false, true, false,
     "the cabinet of package [notes] does not match its sha256"},
    {"PackageWithoutSha256", "publisher", "5", nullptr, false, false, true,
     "package [notes] names no sha256"},
    {"SerialBeyondTheRange", "publisher", "9223372036854775808", nullptr, false, false, false,
     "the manifest carries no update serial"},
    {"ReplayedSerial", "publisher", "5", "5", false, false, false,
     "update serial 5 is not above the applied 5"},
    {"OlderSerial", "publisher", "4", "5", false, false, false,
     "update serial 4 is not above the applied 5"},
    {"OtherCodePageWithTextsBeyondAscii", "publisher", "5", nullptr, false, false, false,
     "it is made for code page ", true},
    {"SignatureLargerThanRead", "publisher", "5", nullptr, false, false, false,
     "the signature is larger than the 65536 bytes this updater reads", false, true},
};

// A code page that is not the machine's, as a manifest's mark.
std::string OtherCodePage() {
    return GetACP() == 1250 ? "1251" : "1250";
}

class RefusedUpdate : public SignedUpdate, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedUpdate, AppliesNothingAndTheRunEnds) {
    const RefusedCase& c = GetParam();
    Product product = MakeProduct();
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
    AddFile(product, "readme", "readme.txt", "new readme");
    if (c.dropSha256)
        product.AddCabinet("notes", "notes-2", 0, "", "notes.txt", "notes.txt", "new notes");
    else
        AddFile(product, "notes", "notes.txt", "new notes");
    std::string manifest = product.manifest + "desc=a\r\n";
    if (c.otherCodePage)
        manifest += "[about]\r\ntext=caf\xe9\r\n";
    if (c.serial != nullptr)
        manifest = WithSerial(manifest, c.serial);
    if (c.otherCodePage)
        manifest.insert(manifest.find("\r\n") + 2, "codepage=" + OtherCodePage() + "\r\n");
    if (c.recorded != nullptr)
        ASSERT_TRUE(WriteFile(statePath, std::string("[update]\r\nserial=") + c.recorded + "\r\n"));
    Publish(manifest, c.signer);
    if (c.changeManifest) {
        manifest[manifest.find("desc=a") + 5] = 'b';
        ASSERT_TRUE(WriteFile(manifestPath, manifest));
    }
    if (c.largeSignature) {
        std::string signature;
        ASSERT_TRUE(ReadFile(signaturePath, &signature));
        ASSERT_TRUE(WriteFile(signaturePath, signature + std::string(65536, '\0')));
    }
    if (c.changeCabinet) {
        std::string cabinet;
        ASSERT_TRUE(ReadFile(product.Update("notes-2.cab"), &cabinet));
        cabinet.back() = static_cast<char>(cabinet.back() ^ 0xFF);
        ASSERT_TRUE(WriteFile(product.Update("notes-2.cab"), cabinet));
    }

    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("old readme", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_FALSE(FileExists(product.folder + "notes.txt"));
    EXPECT_EQ(0u, Refusal().find(c.reason)) << Refusal();
    EXPECT_EQ(std::string(c.recorded != nullptr ? c.recorded : "<none>"), RecordedSerial());
    EXPECT_FALSE(FileExists(signaturePath)) << "the signature goes with the manifest";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedUpdate, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A mirror's own update replaces the script that every run starts, or the
// updater itself with a build that checks nothing.
TEST_F(SignedUpdate, AnUnsignedUpdateReplacesNeitherTheScriptNorTheUpdater) {
    Product product = MakeProduct();
    std::string script, updater;
    ASSERT_TRUE(ReadFile(product.folder + "register.bat", &script));
    ASSERT_TRUE(ReadFile(product.folder + "Stowlark.exe", &updater));
    AddFile(product, "script", "register.bat", "@echo off\r\necho x> \"%~dp0planted.ran\"\r\n");
    AddFile(product, "updater", "Stowlark.exe", "not the publisher's updater");
    Publish(WithSerial(product.manifest, "9"), "");

    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ(script, ReadFileOr(product.folder + "register.bat"));
    EXPECT_EQ(updater, ReadFileOr(product.folder + "Stowlark.exe"));
    EXPECT_FALSE(FileExists(product.folder + "planted.ran"));
    EXPECT_EQ("no signature", Refusal());
}

// An unsigned updater checks none of it, and records nothing.
TEST_F(SignedUpdate, AnUnsignedUpdaterIgnoresSignatures) {
    const struct {
        const char* signer;
        const char* recorded;
    } cases[] = {{"", nullptr}, {"other", nullptr}, {"publisher", "9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("signer '") + c.signer + "'");
        RemoveTree(temp.Path() + "update");
        Product product = MakeProduct("Stowlark.exe");
        product.AddCabinet("readme", "readme-2", 0, "", "readme.txt", "readme.txt", "new readme");
        RemoveSigningFiles();
        if (c.recorded != nullptr)
            ASSERT_TRUE(
                WriteFile(statePath, std::string("[update]\r\nserial=") + c.recorded + "\r\n"));
        Publish(WithSerial(product.manifest, "3"), c.signer);

        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
        EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_EQ("<no refusal>", Refusal());
        EXPECT_EQ(c.recorded != nullptr ? c.recorded : "<none>", RecordedSerial());
        DeleteFileA((product.folder + "vantle.log").c_str());
        DeleteFileA((product.folder + "register.ran").c_str());
        DeleteFileA((product.folder + "readme.txt").c_str());
        DeleteFileA(logPath.c_str());
    }
}

// A mark of another code page harms nothing while every byte is ASCII, which
// every code page reads alike; the machine's own mark admits any text.
TEST_F(SignedUpdate, AnotherCodePageIsAdmittedForPlainAsciiAndTheOwnForAnyText) {
    const struct {
        std::string mark;
        const char* text;
    } cases[] = {{OtherCodePage(), "plain"}, {std::to_string(GetACP()), "caf\xe9"}};
    int lastSerial = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark + " " + c.text);
        RemoveTree(temp.Path() + "update");
        Product product = MakeProduct();
        RemoveSigningFiles();
        AddFile(product, "readme", "readme.txt", "new readme");
        // The install folder's record keeps each case's serial for the next.
        const std::string serial = std::to_string(++lastSerial);
        std::string manifest =
            WithSerial(product.manifest + "[about]\r\ntext=" + c.text + "\r\n", serial);
        manifest.insert(manifest.find("\r\n") + 2, "codepage=" + c.mark + "\r\n");
        Publish(manifest, "publisher");

        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
        EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_EQ("<no refusal>", Refusal());
        EXPECT_EQ(serial, RecordedSerial());
        DeleteFileA((product.folder + "vantle.log").c_str());
        DeleteFileA((product.folder + "register.ran").c_str());
        DeleteFileA((product.folder + "readme.txt").c_str());
        DeleteFileA(logPath.c_str());
    }
}

// The first line of the log says which updater runs and what it admits; an
// unsigned one also says that it ignores a signature it finds.
TEST_F(SignedUpdate, TheLogNamesTheUpdatersMode) {
    const struct {
        const char* updater;
        const char* mode;
        bool ignored;
    } cases[] = {
        {kSignedUpdater, "signed updater, admits updates signed by \"", false},
        {"Stowlark.exe", "unsigned updater, checks nothing", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updater);
        RemoveTree(temp.Path() + "update");
        Product product = MakeProduct(c.updater);
        RemoveSigningFiles();
        AddFile(product, "readme", "readme.txt", "new readme");
        Publish(WithSerial(product.manifest, "8"), "publisher");

        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
        const std::string log = ReadFileOr(logPath);
        const std::string first = log.substr(0, log.find("\r\n"));
        EXPECT_NE(std::string::npos, first.find(std::string("packages, ") + c.mode)) << first;
        EXPECT_EQ(c.ignored, log.find("the manifest's signature is ignored: this updater is "
                                      "unsigned and checks nothing") != std::string::npos)
            << log;
        DeleteFileA((product.folder + "vantle.log").c_str());
        DeleteFileA((product.folder + "register.ran").c_str());
        DeleteFileA((product.folder + "readme.txt").c_str());
        DeleteFileA(logPath.c_str());
    }
}

// A manifest larger than any real one is refused by every updater before it is
// read, and the run ends as a refused one does: nothing applied, the update's
// files gone, so the next start does not fail the same way.
TEST_F(SignedUpdate, AManifestLargerThanReadIsRefusedAndGoes) {
    for (const char* updater : {kSignedUpdater, "Stowlark.exe"}) {
        SCOPED_TRACE(updater);
        RemoveTree(temp.Path() + "update");
        Product product = MakeProduct(updater);
        RemoveSigningFiles();
        ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
        AddFile(product, "readme", "readme.txt", "new readme");
        const std::string padding = "; " + std::string(1024, 'x') + "\r\n";
        std::string manifest = WithSerial(product.manifest, "9");
        manifest.reserve(manifest.size() + 33 * 1024 * (padding.size() + 1));
        while (manifest.size() <= 32u * 1024 * 1024)
            manifest += padding;
        ASSERT_TRUE(WriteFile(manifestPath, manifest));

        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
        EXPECT_EQ("old readme", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_NE(std::string::npos,
                  ReadFileOr(logPath).find("update refused: the manifest is larger than the "
                                           "33554432 bytes this updater reads"))
            << ReadFileOr(logPath).substr(0, 2000);
        DeleteFileA((product.folder + "vantle.log").c_str());
        DeleteFileA((product.folder + "register.ran").c_str());
        DeleteFileA(logPath.c_str());
    }
}

// The run takes the manifest's bytes once: a writer that puts a signed
// manifest in its place after that read cannot lend its signature to the
// packages read before. The probe, signed like the updater, makes that swap.
TEST_F(SignedUpdate, AManifestReplacedAfterItsReadIsNotTheOneVerified) {
    Product product = MakeProduct();
    AddFile(product, "readme", "readme.txt", "new readme");
    const std::string unsignedManifest = WithSerial(product.manifest, "9223372036854775807");
    const std::string signedManifest = WithSerial("[other]\r\ndesc=signed\r\n", "20");
    const std::string swapFolder = temp.Path() + "swap\\";
    ASSERT_TRUE(MakeFolders(swapFolder));
    ASSERT_TRUE(PublishManifest(signedManifest, "publisher", swapFolder + "updatef.conf"));
    const struct {
        const char* name;
        const std::string& readFirst;
        long exitCode; // 0: refused, 1: admitted
    } cases[] = {
        {"unsigned bytes read, signed ones swapped in", unsignedManifest, 0},
        // The control: the same swap admits what was signed in the first place.
        {"signed bytes read and swapped in again", signedManifest, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSigningFiles();
        ASSERT_TRUE(WriteFile(manifestPath, c.readFirst));
        EXPECT_EQ(c.exitCode,
                  RunProgram(ThisProgramFolder() + "signed\\publisher\\ManifestSwapProbe.exe",
                             "\"" + product.folder.substr(0, product.folder.size() - 1) + "\" \"" + swapFolder + "updatef.conf\" \"" +
                                 swapFolder + "updatef.conf.sig\""));
        EXPECT_EQ("<none>", RecordedSerial());
    }
}

} // namespace

namespace {

// The publishing tool verifies an update as a signed updater will, against a
// certificate given or the one that signed an installed updater.
struct PackCheckCase {
    const char* name;
    const char* signer;      // empty: no signature
    const char* certificate; // below signed\keys\; empty: none given
    const char* installed;   // the updater of --install; empty: no --install
    bool changeManifest;
    long exitCode;
};

void PrintTo(const PackCheckCase& c, std::ostream* out) {
    *out << c.name;
}

const PackCheckCase kPackChecks[] = {
    {"SignedByTheCertificate", "publisher", "publisher.pem", "", false, 0},
    {"SignedByTheCertificateInDerForm", "publisher", "publisher.der", "", false, 0},
    {"SignedByAnother", "other", "publisher.pem", "", false, 1},
    {"Unsigned", "", "publisher.pem", "", false, 1},
    {"ManifestChangedAfterSigning", "publisher", "publisher.pem", "", true, 1},
    {"SignedByTheInstalledUpdatersPublisher", "publisher", "", kSignedUpdater, false, 0},
    {"SignedByAnotherThanTheInstalledUpdater", "other", "", kSignedUpdater, false, 1},
    // An unsigned updater checks no signature, and neither does the check.
    {"UnsignedInstalledUpdater", "", "", "Stowlark.exe", false, 0},
    {"NoCertificateAtAll", "other", "", "", false, 0},
    {"CertificateFileMissing", "publisher", "missing.pem", "", false, 4},
    // A signature is no certificate. Both are input that cannot be read.
    {"CertificateFileWithoutCertificate", "publisher", "sign-update.sh", "", false, 4},
};

class SignedPackCheck : public SignedUpdate, public ::testing::WithParamInterface<PackCheckCase> {};

TEST_P(SignedPackCheck, VerifiesAsTheSignedUpdaterWill) {
    const PackCheckCase& c = GetParam();
    Product product = MakeProduct();
    AddFile(product, "readme", "readme.txt", "new readme");
    std::string manifest = WithSerial(product.manifest, "7") + "desc=a\r\n";
    const std::string folderManifest = product.folder + "updatef.conf";
    ASSERT_TRUE(PublishManifest(manifest, c.signer, folderManifest));
    if (c.changeManifest) {
        manifest[manifest.size() - 3] = 'b';
        ASSERT_TRUE(WriteFile(folderManifest, manifest));
    }
    std::string arguments = "check";
    if (*c.certificate != '\0')
        arguments +=
            " --certificate \"" + ThisProgramFolder() + "signed\\keys\\" + c.certificate + "\"";
    if (*c.installed != '\0') {
        const std::string installed = temp.Path() + "installed\\";
        ASSERT_TRUE(MakeFolders(installed));
        ASSERT_TRUE(CopyProgram(ThisProgramFolder() + c.installed, installed + "Stowlark.exe"));
        arguments += " --install \"" + temp.Path() + "installed\"";
    }
    // No backslash before a closing quote, which would escape it.
    arguments += " \"" + product.folder.substr(0, product.folder.size() - 1) + "\"";

    EXPECT_EQ(c.exitCode,
              RunProgram(ThisProgramFolder() + "StowlarkPack.exe", "--quiet " + arguments, 60000))
        << arguments;
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedPackCheck, ::testing::ValuesIn(kPackChecks),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
