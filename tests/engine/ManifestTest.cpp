// Reading the update manifest into the job's package records.
#include "engine/UpdateJob.h"
#include "platform/AnsiText.h"
#include "tests/engine/JobFixture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace engine_testing;
using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

// The compared part of a PackageInfo, with its texts turned to ANSI so that a mismatch can be
// printed.
struct Record {
    std::string version;
    std::string name;
    std::string path;
    int type;
    int size;
    bool operator==(const Record& o) const {
        return version == o.version && name == o.name && path == o.path && type == o.type &&
               size == o.size;
    }
};

// GoogleTest finds this operator when it prints records that differ; without it a failure would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.version << ", " << r.name << ", " << r.path << ", " << r.type << ", "
               << r.size << "}";
}

class Manifest : public ::testing::Test {
protected:
    void SetUp() override { RemoveProductDataFolders(); }
    void TearDown() override { RemoveProductDataFolders(); }

    // Writes the manifest, lets the job's constructor parse it and copies the packages out. Each
    // call overwrites the manifest of the call before, so the cases of a table do not affect one
    // another.
    std::vector<Record> Read(const std::string& manifest) {
        // SetUp has removed the folder, and the file cannot be written without it.
        MakeFolders(UserConfigFolder());
        EXPECT_TRUE(WriteFile(ManifestPath(), manifest));
        UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
        std::vector<Record> records;
        for (const PackageInfo& p : job.packages) {
            // No case gives a key for these fields, so each record must carry the same fixed
            // values.
            EXPECT_EQ(36771, p.marker);
            EXPECT_EQ(1, p.flag);
            EXPECT_TRUE(p.extraText.empty());
            EXPECT_EQ(0, p.extraWord);
            EXPECT_EQ(0, p.extraLong);
            records.push_back(
                {WideToAnsi(p.version), WideToAnsi(p.name), WideToAnsi(p.path), p.type, p.size});
        }
        return records;
    }

    TempFolder product{"manifest"};
};

TEST_F(Manifest, KeyRules) {
    struct Case {
        const char* what;
        const char* manifest;
        std::vector<Record> records;
    };
    // Expected records read version, name, path, type, size. A section whose version is not found
    // makes no record: "version =v1" fails because the blank belongs to the key. Type is cut to 16
    // bits, so 65540 - 65536 gives 4, while size stops at the ends of the 32-bit range. For [a/b]
    // the slash leads each text lookup to key b of section [a], so version, name and path are all
    // "zzz", and type and size find no digits and stay 0. Section [x/y] has no [x] to reach.
    const Case cases[] = {
        {"only a version", "[p]\nversion=v1\n", {{"v1", "", "", 0, 0}}},
        {"all keys",
         "[p]\nname=main.dat.cab\nversion=pack1\npath=data\\\ndesc=d\ntype=4\nsize=120\n",
         {{"pack1", "main.dat.cab", "data\\", 4, 120}}},
        {"a blank before the equals sign", "[p]\nversion =v1\nname=n\n", {}},
        {"pairs before the first header", "version=v0\n[p]\nversion=v1\n", {{"v1", "", "", 0, 0}}},
        {"two sections in file order",
         "[b]\nversion=vb\n[a]\nversion=va\n",
         {{"vb", "", "", 0, 0}, {"va", "", "", 0, 0}}},
        {"a header twice is listed once",
         "[a]\nversion=va\n[b]\nversion=vb\n[a]\ndesc=x\n",
         {{"va", "", "", 0, 0}, {"vb", "", "", 0, 0}}},
        {"type cut to 16 bits", "[p]\nversion=v\ntype=65540\n", {{"v", "", "", 4, 0}}},
        {"type of letters", "[p]\nversion=v\ntype=abc\n", {{"v", "", "", 0, 0}}},
        {"type after a blank", "[p]\nversion=v\ntype= 5\n", {{"v", "", "", 5, 0}}},
        {"type -1 is no known type", "[p]\nversion=v\ntype=-1\n", {{"v", "", "", -1, 0}}},
        {"size above the 32-bit range",
         "[p]\nversion=v\nsize=99999999999\n",
         {{"v", "", "", 0, 2147483647}}},
        {"size below the 32-bit range",
         "[p]\nversion=v\nsize=-99999999999\n",
         {{"v", "", "", 0, -2147483647 - 1}}},
        {"size digits up to the first other character",
         "[p]\nversion=v\nsize=12ab3\n",
         {{"v", "", "", 0, 12}}},
        {"a section name with a slash reaches another section",
         "[a]\nb=zzz\n[a/b]\nversion=v\nname=n\n",
         {{"zzz", "zzz", "zzz", 0, 0}}},
        {"a section name with a slash alone", "[x/y]\nversion=v\n", {}},
        {"blanks are kept", "[p]\nversion= v \nname= n\n", {{" v ", " n", "", 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.records, Read(c.manifest));
    }
}

// The value keeps its letter case as written, and a section without the key leaves the field
// empty.
TEST_F(Manifest, ChecksumIsReadWhenGiven) {
    MakeFolders(UserConfigFolder());
    ASSERT_TRUE(WriteFile(ManifestPath(), "[a]\nversion=va\nsha256=AbC0\n[b]\nversion=vb\n"));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    // This must stop the test on a wrong count, as the next lines index both packages.
    ASSERT_EQ(2, job.PackageCount());
    EXPECT_EQ(L"AbC0", job.packages[0].sha256);
    EXPECT_EQ(L"", job.packages[1].sha256);
}

TEST_F(Manifest, ExistingManifestIsNotChanged) {
    // The comment and the line without an equals sign would be lost if the job wrote its parsed
    // form back.
    const std::string text = "; comment\n[p]\nversion=v1\nodd line\n";
    MakeFolders(UserConfigFolder());
    ASSERT_TRUE(WriteFile(ManifestPath(), text));
    {
        // The block ends the job before the file is compared, so a change made by its destructor
        // would be caught too.
        UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
        EXPECT_EQ(1, job.PackageCount());
        EXPECT_EQ(ManifestPath(), job.manifestPath);
    }
    EXPECT_EQ(text, ReadFileOr(ManifestPath()));
}

TEST_F(Manifest, MissingManifestIsCreatedEmptyAndDeletedByTheCleanup) {
    // No folder is made first. SetUp has removed them, so the constructor has to create the
    // configuration folder as well as the empty manifest.
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    EXPECT_EQ(0, job.PackageCount());
    EXPECT_EQ("", ReadFileOr(ManifestPath()));
    job.Cleanup();
    EXPECT_FALSE(FileExists(ManifestPath()));
}

} // namespace
