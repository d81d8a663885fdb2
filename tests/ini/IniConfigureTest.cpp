// The configuration facade: path keys, the section list, setting values.

#include "IniTestFiles.h"

#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ini_test::read_bytes;
using ini_test::write_bytes;

// The first pair stands before any header and so belongs to a section with an empty name. "sp "
// keeps the blank before its equals sign, and "[a/b]" beside "[a]" shows which of them a path with
// a slash reaches.
const char* const kText = "top=level\n"
                          "[s]\n"
                          "key=value\n"
                          "sp =x\n"
                          "[a/b]\n"
                          "k=slash\n"
                          "[a]\n"
                          "b=plain\n"
                          "[empty]\n";

// The order of the members matters: path is built from dir, and ini works on the raw pointer to
// file, so it is declared after file and destroyed before it.
struct Facade : ::testing::Test {
    ini_test::TempDir dir;
    std::string path = dir.file("facade.ini");
    std::unique_ptr<ox_inifile> file;
    std::unique_ptr<ox_ini_configure> ini;

    void SetUp() override {
        ASSERT_TRUE(write_bytes(path, kText));
        file = std::make_unique<ox_inifile>(path.c_str(), true);
        ini = std::make_unique<ox_ini_configure>(file.get());
    }
};

// Empty components vanish, then the first two that remain are section and key: "//s///key//"
// leaves "s" and "key". A path with fewer than two gives an empty string, just as an unknown key
// does.
TEST_F(Facade, PathKeysAddressSectionThenKey) {
    struct Row {
        const char* path;
        const char* value;
    };
    const Row rows[] = {
        {"s/key", "value"},
        {"s/key/ignored/too", "value"}, // further components are ignored
        {"/s/key", "value"},
        {"s/key/", "value"},
        {"s//key", "value"},
        {"//s///key//", "value"},
        {"s", ""}, // a single component
        {"/s/", ""},
        {"///", ""},
        {"", ""},
        {"s/missing", ""},
        {"missing/key", ""},
        {"s/sp", ""}, // the key is "sp " with its blank
        {"s/sp ", "x"},
        {"a/b", "plain"}, // key "b" of section "a": section "a/b" is out of reach
        {"a/b/k", "plain"},
        {"top", ""}, // the empty-named section cannot be reached
        {"/top", ""},
        {"//top", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ini->get(row.path), row.value) << row.path;
    EXPECT_EQ(ini->get(nullptr), "");
}

TEST_F(Facade, GetSectionsListsFileOrderAndDiscardsOldContents) {
    std::vector<std::string> names = {"stale", "entries"};
    // The five include the empty name, which is listed although no path can address it.
    EXPECT_EQ(ini->get_sections(names), 5);
    EXPECT_EQ(names, (std::vector<std::string>{"", "s", "a/b", "a", "empty"}));
}

TEST_F(Facade, SetNeedsTwoComponentsAndAppendsNewSectionsLast) {
    EXPECT_FALSE(ini->set("s", "x"));
    EXPECT_FALSE(ini->set("///", "x"));
    EXPECT_FALSE(ini->set(nullptr, "x"));
    EXPECT_FALSE(ini->set("s/key", nullptr));
    // Read after the four refused calls, to show that none of them touched the stored value.
    EXPECT_EQ(ini->get("s/key"), "value");

    EXPECT_TRUE(ini->set("/s/key/extra", "changed"));
    // An empty value is accepted where a null one is refused; it is saved below as "added=".
    EXPECT_TRUE(ini->set("s/added", ""));
    EXPECT_TRUE(ini->set("new/k", "v"));
    EXPECT_EQ(ini->get("s/key"), "changed");
    EXPECT_EQ(ini->get("new/k"), "v");

    std::vector<std::string> names;
    EXPECT_EQ(ini->get_sections(names), 6);
    EXPECT_EQ(names.back(), "new");

    EXPECT_TRUE(file->save());
    // Saving writes CRLF for the bare newlines of kText and gives the empty-named section a header
    // of its own, "[]". The added key ends its section, and the new section ends the file.
    EXPECT_EQ(read_bytes(path), "[]\r\ntop=level\r\n"
                                "[s]\r\nkey=changed\r\nsp =x\r\nadded=\r\n"
                                "[a/b]\r\nk=slash\r\n"
                                "[a]\r\nb=plain\r\n"
                                "[empty]\r\n"
                                "[new]\r\nk=v\r\n");
}

// A comment line is stored as a pair whose key is a newline and a number and whose value is the
// comment's text. The number without the newline finds nothing.
TEST_F(Facade, CommentPairsAreReachableByTheirKeyOnly) {
    ASSERT_TRUE(write_bytes(path, "[s]\n# one\nk=v\n"));
    ox_inifile other(path.c_str(), true);
    ox_ini_configure config(&other);
    EXPECT_EQ(config.get("s/\n1"), "# one");
    EXPECT_EQ(config.get("s/1"), "");
}

TEST(FacadeSplitPath, AppendsComponentsAndCountsTheList) {
    std::vector<std::string> parts = {"kept"};
    // The result is the size of the whole list, not the number of components added: one kept and
    // two new make 3.
    EXPECT_EQ(ox_ini_configure::split_path("/a//b/", 6, parts), 3);
    EXPECT_EQ(parts, (std::vector<std::string>{"kept", "a", "b"}));

    std::vector<std::string> prefix;
    // Four characters of "ab/cd" are "ab/c", so the second component is cut to "c".
    EXPECT_EQ(ox_ini_configure::split_path("ab/cd", 4, prefix), 2); // the length bounds it
    EXPECT_EQ(prefix, (std::vector<std::string>{"ab", "c"}));

    std::vector<std::string> none;
    EXPECT_EQ(ox_ini_configure::split_path(nullptr, 3, none), 0);
    EXPECT_EQ(ox_ini_configure::split_path("///", 3, none), 0);
    // Only '/' is special: blanks, backslashes and case are kept.
    EXPECT_EQ(ox_ini_configure::split_path(" A\\b / c", 8, none), 2);
    // The null path and the bare slashes added nothing to this list, so it holds just these two.
    EXPECT_EQ(none, (std::vector<std::string>{" A\\b ", " c"}));
}

// A null path gives an object without a file. Queries on it still answer, and get_sections still
// empties the caller's list, but save reports failure.
TEST(FacadeOverUnopenedFile, AnswersEmpty) {
    ox_inifile file(nullptr, true);
    ox_ini_configure ini(&file);
    std::vector<std::string> names = {"x"};
    EXPECT_EQ(ini.get_sections(names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ini.get("s/k"), "");
    EXPECT_FALSE(file.save());
}

} // namespace
