// The system services the rest of the program relies on, checked through the real
// Windows calls.
#include "platform/AnsiText.h"
#include "platform/ModuleFolder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

using namespace testing_support;

namespace {

TEST(AnsiText, RoundTripsTextOfTheCodePage) {
    for (const std::string& text :
         {std::string(), std::string("C:\\Apps\\Q\\update\\"), std::string(300, 'x')}) {
        EXPECT_EQ(text, WideToAnsi(AnsiToWide(text)));
    }
    EXPECT_EQ(L"C:\\a b\\", AnsiToWide("C:\\a b\\"));
}

// The test runs under the prefix's default code page, 1252, and once more under
// 936 and 950 (see CMakeLists.txt), where a character takes two bytes.
TEST(AnsiText, CodePageTextBecomesUtf8) {
    struct Case {
        UINT codePage;
        std::string ansi;
        std::string utf8;
    };
    const Case cases[] = {
        {1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {936, "\xD6\xD0\xCE\xC4 a", "\xE4\xB8\xAD\xE6\x96\x87 a"},
        {950, "\xA4\xA4\xA4\xE5 a", "\xE4\xB8\xAD\xE6\x96\x87 a"},
    };
    bool tested = false;
    for (const Case& c : cases) {
        if (c.codePage != GetACP())
            continue;
        tested = true;
        EXPECT_EQ(c.utf8, AnsiToUtf8(c.ansi));
        EXPECT_EQ(c.utf8, WideToUtf8(AnsiToWide(c.ansi)));
    }
    EXPECT_EQ("", AnsiToUtf8(""));
    EXPECT_EQ("plain\tascii", AnsiToUtf8("plain\tascii"));
    if (!tested)
        GTEST_SKIP() << "no case for code page " << GetACP();
}

TEST(ModuleFolder, IsTheProgramsFolderWithBackslash) {
    std::wstring folder;
    ASSERT_EQ(1, GetModuleFolder(&folder));
    EXPECT_EQ(ThisProgramFolder(), WideToAnsi(folder));
    EXPECT_EQ(0, GetModuleFolder(nullptr));
}

// Under Wine "\\localhost\C$\..." resolves to nothing, existing or not; the
// "\\?\" and "\\.\" forms of a drive path do resolve.
TEST(PathExists, FilesAndFoldersExistNullDoesNot) {
    TempFolder folder{"exists"};
    ASSERT_TRUE(WriteFile(folder / "f", ""));
    const std::string path = folder.Path(); // ends with a backslash
    const std::string withoutSeparator = path.substr(0, path.size() - 1);
    std::string forwardSlashes = path;
    std::replace(forwardSlashes.begin(), forwardSlashes.end(), '\\', '/');
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {path + "f", true},
        {withoutSeparator, true},
        {path, true},
        {forwardSlashes, true},
        {path.substr(0, 2), true},
        {"\\\\?\\" + path + "f", true},
        {"\\\\?\\" + path, true},
        {"\\\\.\\" + path + "f", true},
        {"\\\\.\\" + path, true},
        {path + "missing", false},
        {path + "missing\\", false},
        {path + "f\\", false},
        {"\\\\?\\" + path + "missing", false},
        {"\\\\.\\" + path + "missing", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.exists, PathExists(c.path.c_str())) << c.path;
    EXPECT_FALSE(PathExists(nullptr));
}

} // namespace
