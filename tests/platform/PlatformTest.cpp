// The system services the rest of the program relies on, checked through the real
// Windows calls.
#include "platform/AnsiText.h"
#include "platform/ModuleFolder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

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
// 936 (see CMakeLists.txt), where a character takes two bytes.
TEST(AnsiText, CodePageTextBecomesUtf8) {
    struct Case {
        UINT codePage;
        std::string ansi;
        std::string utf8;
    };
    const Case cases[] = {
        {1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {936, "\xD6\xD0\xCE\xC4 a", "\xE4\xB8\xAD\xE6\x96\x87 a"},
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

TEST(PathExists, FilesAndFoldersExistNullDoesNot) {
    TempFolder folder{"exists"};
    ASSERT_TRUE(WriteFile(folder / "f", ""));
    EXPECT_TRUE(PathExists((folder / "f").c_str()));
    EXPECT_TRUE(PathExists(folder.Path().substr(0, folder.Path().size() - 1).c_str()));
    EXPECT_FALSE(PathExists((folder / "missing").c_str()));
    EXPECT_FALSE(PathExists(nullptr));
}

} // namespace
