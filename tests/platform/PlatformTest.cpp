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
