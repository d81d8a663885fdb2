#include "tests/pack/PackerRun.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace pack_testing;
using namespace testing_support;

namespace {

class PackMake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFile(temp / "readme.txt", "the new read-me\r\n"));
        ASSERT_TRUE(WriteFile(temp / "other.txt", "another file\r\n"));
        ASSERT_TRUE(WriteFile(temp / "setup.exe", "MZ but no program"));
    }

    PackerResult Make(const std::string& list, const std::string& out) {
        EXPECT_TRUE(WriteFile(temp / "list.ini", list));
        return RunPacker("make \"" + temp.Path() + "list.ini\" \"" + out + "\"");
    }

    TempFolder temp{"packmake"};
};

struct RefusedList {
    const char* what;
    const char* list;
    const char* problem; // the one line expected, up to its key
};

const RefusedList kRefusedLists[] = {
    {"unknown type", "[a]\nfile=readme.txt\ntype=2\n", "[a] type:"},
    {"type that is no number", "[a]\nfile=readme.txt\ntype=zero\n", "[a] type:"},
    {"missing file", "[a]\nfile=absent.txt\ntype=0\n", "[a] file:"},
    {"no file key", "[a]\ntype=0\n", "[a] file:"},
    {"program that is none", "[a]\nfile=setup.exe\ntype=3\n", "[a] file:"},
    {"version with a separator", "[a]\nfile=readme.txt\ntype=0\nversion=x\\y\n", "[a] version:"},
    {"version as a device", "[a]\nfile=readme.txt\ntype=0\nversion=NUL\n", "[a] version:"},
    {"path out of its folder", "[a]\nfile=readme.txt\ntype=0\npath=..\\\n", "[a] path:"},
    {"path with a drive", "[a]\nfile=readme.txt\ntype=0\npath=C:\\docs\\\n", "[a] path:"},
    {"name with a colon", "[a]\nfile=readme.txt\ntype=0\nname=read:me.txt\n", "[a] name:"},
    {"target in the update folder", "[a]\nfile=readme.txt\ntype=0\npath=update\\\n", "[a] path:"},
    {"target in the configuration folder", "[a]\nfile=readme.txt\ntype=5\npath=config\\\n",
     "[a] path:"},
    {"name cut at .cab", "[a]\nfile=readme.txt\ntype=0\nname=readme.cab.txt\n", "[a] name:"},
    {"path cut at .cab", "[a]\nfile=readme.txt\ntype=1\npath=x.cabinet\\\n", "[a] path:"},
    {"path without its backslash", "[a]\nfile=readme.txt\ntype=0\npath=docs\n", "[a] path:"},
    {"two packages of one version",
     "[a]\nfile=readme.txt\ntype=0\nversion=v1\n[b]\nfile=other.txt\ntype=1\nversion=V1\n",
     "[b] version:"},
    {"two packages of one destination",
     "[a]\nfile=readme.txt\ntype=0\npath=docs\\\n[b]\nfile=other.txt\ntype=0\npath=DOCS\\\n"
     "name=readme.txt\n",
     "[b] path:"},
    {"a named copy onto another's destination",
     "[a]\nfile=readme.txt\ntype=0\npath=shared\\\n[b]\nfile=other.txt\ntype=4\n"
     "path=shared\\\nname=readme.txt\n",
     "[b] path:"},
    {"two packages of one member name",
     "[a]\nfile=readme.txt\ntype=0\npath=en\\\n[b]\nfile=other.txt\ntype=0\npath=de\\\n"
     "name=readme.txt\n",
     "[b] name:"},
};

void PrintTo(const RefusedList& row, std::ostream* out) {
    *out << row.what;
}

class RefusedPackageList : public PackMake, public ::testing::WithParamInterface<RefusedList> {};

// A refused list writes nothing, not even beside OUTFOLDER, and names the one
// problem it has by section and key.
TEST_P(RefusedPackageList, IsRefusedBeforeAnythingIsWritten) {
    const RefusedList& row = GetParam();
    const std::string out = temp / "out";
    const PackerResult result = Make(row.list, out);
    EXPECT_EQ(2, result.exitCode) << result.output;
    const std::vector<std::string> problems = result.LinesWith("] ");
    ASSERT_EQ(1u, problems.size()) << result.output;
    EXPECT_EQ(0u, problems[0].find(row.problem)) << problems[0];
    EXPECT_EQ((std::vector<std::string>{"list.ini", "other.txt", "readme.txt", "setup.exe"}),
              ListFolder(temp.Path()));
}

INSTANTIATE_TEST_SUITE_P(OneProblemEach, RefusedPackageList, ::testing::ValuesIn(kRefusedLists),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST_F(PackMake, RefusesAnOutputFolderThatExists) {
    ASSERT_TRUE(MakeFolders(temp / "out"));
    const PackerResult result = Make("[a]\nfile=readme.txt\ntype=0\n", temp / "out");
    EXPECT_EQ(2, result.exitCode) << result.output;
    EXPECT_TRUE(ListFolder(temp / "out").empty());
}

// Two makes of one list, across a change of the clock's two-second step that
// member times are stored in, give the same bytes.
TEST_F(PackMake, SameListGivesTheSameBytes) {
    const std::string list = "[readme]\nfile=readme.txt\ntype=0\npath=docs\\\ndesc=Read me\n"
                             "[other]\nfile=other.txt\ntype=5\npath=notes\\\nversion=other-7\n";
    ASSERT_EQ(0, Make(list, temp / "first").exitCode);
    Sleep(2100);
    ASSERT_EQ(0, Make(list, temp / "second").exitCode);
    const auto first = FilesBelow(temp / "first\\");
    EXPECT_EQ(3u, first.size());
    EXPECT_EQ(first, FilesBelow(temp / "second\\"));
}

} // namespace
