// The applied serial protects what is shared: a signed updater records it
// beside the install folder and the all-users folder too, refuses an update
// when a record cannot be read, and carries a floor of its own. A serial is
// pending before the run's commit point and confirmed after it, and a manifest
// that cannot be deleted is committed all the same and never applied again.
#include "tests/signing/SignedRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace signing_testing;

namespace {

class SerialRecords : public SignedUpdate {
protected:
    // A type-4 package: shared\data.dat for all users, its named copy below the
    // install folder.
    void AddShared(Product& product, const std::string& content) {
        product.AddCabinet("data", "data-2", 4, "shared\\", "data.dat", "data.dat", content);
        product.manifest += "sha256=" + Sha256Of(product.Update("data-2.cab")) + "\r\n";
    }

    // What the main program leaves for the updater's next start.
    void PrepareRerun(const Product& product) {
        ASSERT_TRUE(WriteFile(product.folder + "direct.go", ""));
        DeleteFileA((product.folder + "vantle.log").c_str());
        DeleteFileA((product.folder + "register.ran").c_str());
        DeleteFileA(logPath.c_str());
    }

    // A new update of the readme, signed with `serial`.
    void PublishReadme(Product& product, const std::string& content, const std::string& serial) {
        product.manifest.clear();
        AddFile(product, "readme", "readme.txt", content);
        Publish(WithSerial(product.manifest, serial), "publisher");
    }

    // What every run leaves but the manifest's deletion.
    void ExpectRunEndedKeepingManifest(const Product& product) {
        EXPECT_FALSE(PathExists(product.folder + "direct.go"));
        EXPECT_TRUE(WaitForFile(product.folder + "vantle.log"));
        EXPECT_TRUE(WaitUntil([&] { return !ProgramRuns(product.folder + "vantle.exe"); }, 30000));
        EXPECT_EQ("auto_run\n", ReadFileOr(product.folder + "vantle.log"));
        EXPECT_TRUE(WaitForContent(product.folder + "register.ran", "ran\r\n"));
    }

    bool LogHolds(const std::string& text) const {
        return ReadFileOr(logPath).find(text) != std::string::npos;
    }

    static std::string InstallRecord(const Product& product) {
        return product.folder + "stowlark.state";
    }
};

// After serial 800, another profile (no per-user record) is held by the
// records beside what 800 changed; without any record it is not.
TEST_F(SerialRecords, TheSharedRecordsHoldAProfileWithoutAStateFile) {
    Product product = MakeProduct();
    const std::string shared = DataFolder(commonData, "shared");
    AddFile(product, "readme", "readme.txt", "readme v800");
    AddShared(product, "data v800");
    Publish(WithSerial(product.manifest, "800"), "publisher");
    const std::string digest = Sha256Of(manifestPath);

    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    ASSERT_EQ("data v800", ReadFileOr(shared + "data.dat"));
    for (const std::string& record : {statePath, InstallRecord(product), commonStatePath}) {
        EXPECT_EQ("800", RecordValue(record)) << record;
        EXPECT_EQ("", RecordValue(record, "pendingSerial")) << record;
    }
    EXPECT_EQ(digest, RecordValue(statePath, "committed"));
    std::string installRecord, commonRecord;
    ASSERT_TRUE(ReadFile(InstallRecord(product), &installRecord));
    ASSERT_TRUE(ReadFile(commonStatePath, &commonRecord));

    const struct {
        const char* name;
        bool install; // the install folder's record stays
        bool common;  // the all-users record stays
    } cases[] = {{"install folder record", true, false},
                 {"all-users record", false, true},
                 // The control, last: without any record the old update rolls back.
                 {"no record", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSigningFiles();
        DeleteFileA(InstallRecord(product).c_str());
        if (c.install)
            ASSERT_TRUE(WriteFile(InstallRecord(product), installRecord));
        if (c.common)
            ASSERT_TRUE(WriteFile(commonStatePath, commonRecord));
        product.manifest.clear();
        AddFile(product, "readme", "readme.txt", "readme v1");
        AddShared(product, "data v1");
        Publish(WithSerial(product.manifest, "100"), "publisher");
        PrepareRerun(product);

        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
        const bool held = c.install || c.common;
        EXPECT_EQ(held ? "readme v800" : "readme v1", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_EQ(held ? "data v800" : "data v1", ReadFileOr(shared + "data.dat"));
        EXPECT_EQ(held ? "update serial 100 is not above the applied 800" : "<no refusal>",
                  Refusal());
    }
}

// How a record that exists is spoilt; an empty one is a record without a
// serial, which refuses nothing.
enum class Spoilt {
    HeldWithoutReadSharing,
    Garbage,
    NoSerial,
    NoIniLine,
    BadDigest,
    AFolder,
    Empty
};
enum class Place { User, Install, Common };

struct UnreadableCase {
    const char* name;
    Place place;
    Spoilt spoilt;
    const char* why; // the reason's end; null: admitted
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.name;
}

const UnreadableCase kUnreadable[] = {
    {"HeldInTheInstallFolder", Place::Install, Spoilt::HeldWithoutReadSharing,
     "it cannot be opened for reading"},
    {"HeldPerUser", Place::User, Spoilt::HeldWithoutReadSharing, "it cannot be opened for reading"},
    {"GarbageForAllUsers", Place::Common, Spoilt::Garbage, "it holds a NUL byte"},
    {"NoSerialInTheInstallFolder", Place::Install, Spoilt::NoSerial, "its serial is no serial"},
    {"NoIniLinePerUser", Place::User, Spoilt::NoIniLine, "line 2 is no INI line"},
    {"BadDigestForAllUsers", Place::Common, Spoilt::BadDigest,
     "its pendingDigest is no SHA-256 digest"},
    {"FolderInTheInstallFolder", Place::Install, Spoilt::AFolder,
     "it cannot be opened for reading"},
    {"EmptyInTheInstallFolder", Place::Install, Spoilt::Empty, nullptr},
};

class UnreadableRecord : public SerialRecords,
                         public ::testing::WithParamInterface<UnreadableCase> {};

// "Absent" is only what opening the record reports as no such file: anything
// else that exists there and cannot be read as a record refuses the update.
TEST_P(UnreadableRecord, RefusesTheUpdate) {
    const UnreadableCase& c = GetParam();
    Product product = MakeProduct();
    ASSERT_TRUE(MakeFolders(commonData));
    const std::string record = c.place == Place::User      ? statePath
                               : c.place == Place::Install ? InstallRecord(product)
                                                           : commonStatePath;
    const std::string contents[] = {"[update]\r\nserial=3\r\n",
                                    std::string("[update]\r\nserial=3\r\n\0\x01\x02", 24),
                                    "[update]\r\nserial=8OO\r\n",
                                    "[update]\r\nserial 800\r\n",
                                    "[update]\r\npendingSerial=9\r\npendingDigest=xyz\r\n",
                                    "",
                                    ""};
    if (c.spoilt == Spoilt::AFolder)
        ASSERT_TRUE(MakeFolders(record));
    else
        ASSERT_TRUE(WriteFile(record, contents[static_cast<int>(c.spoilt)]));
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
    PublishReadme(product, "new readme", "5");
    {
        CHandle holder;
        if (c.spoilt == Spoilt::HeldWithoutReadSharing) {
            holder.Attach(CreateFileA(record.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder);
        }
        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
    }
    if (c.why == nullptr) {
        EXPECT_EQ("<no refusal>", Refusal());
        EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_EQ("5", RecordValue(record));
    } else {
        EXPECT_EQ("the serial record " + Logged(record) + " cannot be read: " + c.why, Refusal());
        EXPECT_EQ("old readme", ReadFileOr(product.folder + "readme.txt"));
    }
    RemoveTree(record);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableRecord, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// A release made at serial 500 refuses 500 and below where no record exists.
TEST_F(SerialRecords, AnUpdaterRefusesWhatLiesAtOrBelowItsFloor) {
    Product product = MakeProduct("signed\\publisher\\StowlarkFloor.exe");
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
    PublishReadme(product, "readme 500", "500");
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("update serial 500 is not above this updater's serial floor 500", Refusal());
    EXPECT_EQ("old readme", ReadFileOr(product.folder + "readme.txt"));

    PublishReadme(product, "readme 501", "501");
    PrepareRerun(product);
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("<no refusal>", Refusal());
    EXPECT_EQ("readme 501", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ("501", RecordedSerial());
}

// A pending entry that cannot be written stops the run before its commit
// point: the update is kept, and its repeat (the same bytes) is admitted.
TEST_F(SerialRecords, AFailedPendingWriteKeepsTheUpdateForItsRepeat) {
    Product product = MakeProduct();
    ASSERT_TRUE(WriteFile(InstallRecord(product), "[update]\r\nserial=3\r\n"));
    ASSERT_TRUE(SetFileAttributesA(InstallRecord(product).c_str(), FILE_ATTRIBUTE_READONLY));
    PublishReadme(product, "new readme", "7");

    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEndedKeepingManifest(product);
    EXPECT_TRUE(LogHolds("update serial 7 not recorded as pending in " +
                         Logged(InstallRecord(product)) + ": the run does not commit"))
        << ReadFileOr(logPath);
    EXPECT_TRUE(PathExists(manifestPath));
    EXPECT_TRUE(PathExists(product.Update("readme-2.cab")));
    EXPECT_EQ("7", RecordValue(statePath, "pendingSerial"));
    EXPECT_EQ("3", RecordValue(InstallRecord(product)));

    ASSERT_TRUE(SetFileAttributesA(InstallRecord(product).c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "changed meanwhile"));
    PrepareRerun(product);
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("<no refusal>", Refusal());
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
    for (const std::string& record : {statePath, InstallRecord(product)}) {
        EXPECT_EQ("7", RecordValue(record)) << record;
        EXPECT_EQ("", RecordValue(record, "pendingSerial")) << record;
    }
}

// What a run stopped (killed, or a write failed) between the pending entry and
// its confirmation leaves, and what the next start makes of it: before the
// commit point the same bytes are admitted again and nothing lower or else of
// that serial; after it the same bytes are only tidied up, and the shared
// pending entry still holds another profile.
TEST_F(SerialRecords, AStopBetweenPendingAndConfirmNeitherReopensNorSpendsTheSerial) {
    Product product = MakeProduct();
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
    PublishReadme(product, "readme 20", "20");
    std::string manifest20, cabinet20;
    ASSERT_TRUE(ReadFile(manifestPath, &manifest20));
    ASSERT_TRUE(ReadFile(product.Update("readme-2.cab"), &cabinet20));
    const std::string pending =
        "[update]\r\nserial=10\r\npendingSerial=20\r\npendingDigest=" + Sha256Of(manifestPath) +
        "\r\n";
    std::string signature20;
    ASSERT_TRUE(ReadFile(signaturePath, &signature20));
    const auto publish20 = [&] {
        ASSERT_TRUE(WriteFile(manifestPath, manifest20));
        ASSERT_TRUE(WriteFile(signaturePath, signature20));
        ASSERT_TRUE(WriteFile(product.Update("readme-2.cab"), cabinet20));
    };

    // Stopped before the commit point.
    const struct {
        const char* serial;
        const char* content;
        const char* refusal;
    } refused[] = {{"19", "readme 19", "update serial 19 is not above the pending 20"},
                   {"20", "another readme 20", "update serial 20 is pending for another manifest"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.serial);
        ASSERT_TRUE(WriteFile(statePath, pending));
        ASSERT_TRUE(WriteFile(InstallRecord(product), pending));
        PublishReadme(product, r.content, r.serial);
        PrepareRerun(product);
        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEnded(product);
        EXPECT_EQ(r.refusal, Refusal());
        EXPECT_EQ("old readme", ReadFileOr(product.folder + "readme.txt"));
    }
    ASSERT_TRUE(WriteFile(statePath, pending));
    ASSERT_TRUE(WriteFile(InstallRecord(product), pending));
    publish20();
    PrepareRerun(product);
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("<no refusal>", Refusal());
    EXPECT_EQ("readme 20", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ("20", RecordValue(InstallRecord(product)));
    EXPECT_EQ("", RecordValue(InstallRecord(product), "pendingSerial"));

    // Stopped after the commit point: the per-user record holds the commit
    // entry, the install folder's the pending one.
    ASSERT_TRUE(WriteFile(InstallRecord(product), pending));
    publish20();
    ASSERT_TRUE(WriteFile(statePath,
                          "[update]\r\nserial=20\r\ncommitted=" + Sha256Of(manifestPath) + "\r\n"));
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "changed meanwhile"));
    PrepareRerun(product);
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_TRUE(LogHolds("update already committed: ")) << ReadFileOr(logPath);
    EXPECT_EQ("changed meanwhile", ReadFileOr(product.folder + "readme.txt"));

    RemoveSigningFiles(); // another profile
    PublishReadme(product, "readme 19", "19");
    PrepareRerun(product);
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("update serial 19 is not above the pending 20", Refusal());
    EXPECT_EQ("changed meanwhile", ReadFileOr(product.folder + "readme.txt"));
}

// How the manifest resists its deletion.
struct StuckManifestCase {
    const char* name;
    const char* updater; // below the test programs' folder
    bool held;           // held open without delete sharing through the first run; else read-only
};

void PrintTo(const StuckManifestCase& c, std::ostream* out) {
    *out << c.name;
}

const StuckManifestCase kStuck[] = {
    {"ReadOnlyUnsigned", "Stowlark.exe", false},
    {"ReadOnlySigned", kSignedUpdater, false},
    {"HeldUnsigned", "Stowlark.exe", true},
    {"HeldSigned", kSignedUpdater, true},
};

class StuckManifest : public SerialRecords,
                      public ::testing::WithParamInterface<StuckManifestCase> {};

// The manifest and its signature are the updater's to delete: read-only ones
// go; one that another program holds stays, and the run ends committed all the
// same. The main program's next start, finding the same bytes, only tidies up.
TEST_P(StuckManifest, EndsTheRunAndIsNeverAppliedTwice) {
    const StuckManifestCase& c = GetParam();
    const bool signedUpdater = c.updater == std::string(kSignedUpdater);
    Product product = MakeProduct(c.updater);
    PublishReadme(product, "new readme", "30");
    const std::string digest = Sha256Of(manifestPath);
    std::string cabinet;
    ASSERT_TRUE(ReadFile(product.Update("readme-2.cab"), &cabinet));
    for (const std::string& path : {manifestPath, signaturePath})
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        CHandle holder;
        if (c.held) {
            holder.Attach(CreateFileA(manifestPath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder);
        }
        EXPECT_EQ(0, RunUpdater(product));
        ExpectRunEndedKeepingManifest(product);
    }
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ(c.held, PathExists(manifestPath));
    EXPECT_FALSE(PathExists(signaturePath));
    EXPECT_FALSE(PathExists(product.Update("readme-2.cab"))) << "the run has committed";
    EXPECT_EQ(c.held, LogHolds("cleanup: manifest not deleted (")) << ReadFileOr(logPath);
    if (signedUpdater)
        EXPECT_EQ("30", RecordedSerial());
    if (c.held)
        EXPECT_EQ(digest, RecordValue(statePath, "committed"));
    else if (!signedUpdater)
        EXPECT_FALSE(PathExists(statePath)) << "a deleted manifest needs no record";

    // Put back what a repeat would apply.
    ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "changed meanwhile"));
    ASSERT_TRUE(WriteFile(product.Update("readme-2.cab"), cabinet));
    PrepareRerun(product);
    EXPECT_EQ(0, RunUpdater(product));
    ExpectRunEnded(product);
    EXPECT_EQ("changed meanwhile", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ(c.held, LogHolds("update already committed: ")) << ReadFileOr(logPath);
    EXPECT_EQ("<no refusal>", Refusal());
}

INSTANTIATE_TEST_SUITE_P(Cases, StuckManifest, ::testing::ValuesIn(kStuck),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
