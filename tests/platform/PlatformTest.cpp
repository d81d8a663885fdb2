// The system services the rest of the program relies on, checked through the real
// Windows calls.
#include "platform/AnsiText.h"
#include "platform/ModuleFolder.h"
#include "platform/NamedMutex.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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
// 936 and 950 (see CMakeLists.txt), where a character takes two bytes, and
// under UTF-8.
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
        {65001, "\xE4\xB8\xAD\xE6\x96\x87 \xE0\xB8\x81", "\xE4\xB8\xAD\xE6\x96\x87 \xE0\xB8\x81"},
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

// A character of the code page in force whose second byte is 0x5C, the
// backslash; none in the single-byte code pages.
std::wstring CharacterEndingInBackslash() {
    for (const wchar_t c : {L'\x6DFA' /* 936 */, L'\x8A31' /* 950 */, L'\x8868' /* 932 */}) {
        const std::string narrow = WideToAnsi(std::wstring(1, c));
        if (narrow.size() == 2 && narrow[1] == '\\' && AnsiToWide(narrow) == std::wstring(1, c))
            return std::wstring(1, c);
    }
    return L"\x00E9";
}

// Paths are cut at backslashes that are characters of their own: in the
// double-byte code pages a character's second byte may be 0x5C.
TEST(PathNames, SplitsFollowTheCharactersOfTheCodePage) {
    const std::wstring c = CharacterEndingInBackslash();
    std::printf("code page %u, character U+%04X\n", GetACP(), static_cast<unsigned>(c[0]));
    const auto narrow = [](const std::wstring& wide) { return WideToAnsi(wide); };
    const std::string path = narrow(L"C:\\a" + c + L"\\" + c + c + L"\\" + c + L".dat");

    EXPECT_EQ(narrow(L"C:\\a" + c + L"\\" + c + c + L"\\"), FolderWithBackslash(path));
    EXPECT_EQ(narrow(c + L".dat"), NameAfterFolder(path));
    EXPECT_EQ(3u, SeparatorPositions(path).size());
    EXPECT_EQ(
        (std::vector<std::string>{"C:", narrow(L"a" + c), narrow(c + c), narrow(c + L".dat")}),
        PathComponents(path));
    EXPECT_FALSE(EndsWithBackslash(narrow(L"C:\\" + c)));
    EXPECT_TRUE(EndsWithBackslash(narrow(L"C:\\" + c + L"\\")));
    EXPECT_EQ("", FolderWithBackslash(narrow(c + c)));
    EXPECT_EQ(narrow(c + c), NameAfterFolder(narrow(c + c)));

    // The folder "C:\<c>" does not hold "C:\<c>x\file".
    EXPECT_FALSE(LiesInside(narrow(L"C:\\" + c + L"x\\file"), narrow(L"C:\\" + c)));
    EXPECT_TRUE(LiesInside(narrow(L"C:\\" + c + L"\\file"), narrow(L"C:\\" + c)));
    EXPECT_TRUE(LiesInside(narrow(L"C:\\A\\FILE"), "c:\\a\\"));
    EXPECT_TRUE(SamePath(narrow(L"C:\\" + c + L"\\Main.DAT"), narrow(L"c:\\" + c + L"\\main.dat")));
}

// Texts the code page cannot hold are no narrow paths at all: best-fit
// mapping would turn the full-width Q into "Q", another folder.
TEST(NarrowPath, OnlyExactFormsAreNarrowPaths) {
    // Thai: in none of 1252, 936 and 950; UTF-8 holds every character.
    const bool utf8 = GetACP() == CP_UTF8;
    std::string ansi = "unchanged";
    EXPECT_EQ(utf8, WideToAnsiExact(L"C:\\\x0E01\\", &ansi));
    EXPECT_EQ(utf8 ? "C:\\\xE0\xB8\x81\\" : "unchanged", ansi);
    EXPECT_EQ(GetACP() != 1252, WideToAnsiExact(L"C:\\\xFF31\\", &ansi));
    ASSERT_TRUE(WideToAnsiExact(L"C:\\plain\\", &ansi));
    EXPECT_EQ("C:\\plain\\", ansi);
    const std::wstring c = CharacterEndingInBackslash();
    ASSERT_TRUE(WideToAnsiExact(L"C:\\" + c + L"\\", &ansi));
    EXPECT_EQ(L"C:\\" + c + L"\\", AnsiToWide(ansi));

    // A folder that does not exist has no short form either.
    EXPECT_EQ(utf8, SystemPathToAnsi(L"C:\\missing-\x0E01\\", &ansi));
    TempFolder folder{"narrow"};
    const std::wstring unheld = AnsiToWide(folder.Path()) + L"\x0E01\x0E02 folder";
    ASSERT_TRUE(CreateDirectoryW(unheld.c_str(), nullptr));
    ASSERT_TRUE(SystemPathToAnsi(unheld, &ansi)) << "Wine gives every folder a short name";
    wchar_t longForm[MAX_PATH] = {};
    ASSERT_NE(0u, GetLongPathNameW(AnsiToWide(ansi).c_str(), longForm, MAX_PATH)) << ansi;
    EXPECT_EQ(0, lstrcmpiW(unheld.c_str(), longForm)) << ansi;
}

// Each code page as the ANSI code page would be, whichever one the test runs
// under. Under UTF-8 every character has its exact form, and the conversion
// must not ask for what UTF-8 refuses (the best-fit flag, the default-character
// report): only an unpaired surrogate has none.
TEST(NarrowPath, ExactFormsInEachCodePage) {
    const struct {
        unsigned codePage;
        std::wstring wide;
        bool exact;
        std::string narrow;
    } cases[] = {
        {CP_UTF8, L"C:\\plain\\", true, "C:\\plain\\"},
        {CP_UTF8, L"C:\\caf\xE9\\\xFF31\\\x0E01\x4E2D", true,
         "C:\\caf\xC3\xA9\\\xEF\xBC\xB1\\\xE0\xB8\x81\xE4\xB8\xAD"},
        {CP_UTF8, L"C:\\\xD83D\xDE00.dat", true, "C:\\\xF0\x9F\x98\x80.dat"},
        {CP_UTF8, L"C:\\\xD83D.dat", false, ""},
        {CP_UTF8, L"C:\\\xDE00", false, ""},
        {1252, L"C:\\caf\xE9\\", true, "C:\\caf\xE9\\"},
        {1252, L"C:\\\xFF31\\", false, ""},
        {936, L"C:\\\x4E2D\\", true, "C:\\\xD6\xD0\\"},
        {936, L"C:\\\x0E01\\", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "code page " << c.codePage << ", case of " << c.narrow.size() << " bytes");
        std::string narrow = "unchanged";
        EXPECT_EQ(c.exact, WideToCodePageExact(c.wide, c.codePage, &narrow));
        EXPECT_EQ(c.exact ? c.narrow : "unchanged", narrow);
    }
}

// Wine takes any flags for any code page; Windows refuses the conversion, and
// with it every path of the code page, when given what the code page does not
// take. The choice itself is what can be tested here.
TEST(NarrowPath, ConversionFlagsEachCodePageTakes) {
    const NarrowConversion exact{WC_NO_BEST_FIT_CHARS, true};
    const NarrowConversion noFlags{0, true};
    const NarrowConversion nothing{0, false};
    const struct {
        unsigned codePage;
        NarrowConversion expected;
    } cases[] = {
        {1252, exact},      {1250, exact},      {874, exact},     {932, exact},
        {936, exact},       {949, exact},       {950, exact},     {437, exact},
        {CP_UTF8, nothing}, {CP_UTF7, nothing}, {54936, nothing}, {42, noFlags},
        {50220, noFlags},   {50221, noFlags},   {50222, noFlags}, {50225, noFlags},
        {50227, noFlags},   {50229, noFlags},   {57002, noFlags}, {57011, noFlags},
        {57012, exact},     {51932, exact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage);
        const NarrowConversion chosen = NarrowConversionFor(c.codePage);
        EXPECT_EQ(c.expected.flags, chosen.flags);
        EXPECT_EQ(c.expected.reportsDefaultCharacter, chosen.reportsDefaultCharacter);
    }
}

// A run killed while it held the mutex leaves it abandoned, and other
// processes may keep its handle open: the next start must still get it. Then
// it is truly owned (another thread cannot have it) until the object goes.
TEST(NamedMutex, AnAbandonedMutexIsTakenAndHeld) {
    const std::wstring name =
        L"Local\\StowlarkTest.Abandoned." + std::to_wstring(GetCurrentProcessId());
    CHandle kept;
    std::thread([&] { kept.Attach(CreateMutexW(nullptr, TRUE, name.c_str())); }).join();
    ASSERT_TRUE(kept.IsValid());
    const auto ownedElsewhere = [&] {
        bool owned = true;
        std::thread([&] { owned = CNamedMutex(name.c_str()).IsOwned(); }).join();
        return owned;
    };
    {
        const CNamedMutex mutex(name.c_str());
        EXPECT_TRUE(mutex.IsOwned());
        EXPECT_FALSE(mutex.IsNameTakenByOtherObject());
        EXPECT_FALSE(ownedElsewhere()) << "held by its owner";
    }
    EXPECT_TRUE(ownedElsewhere()) << "released when the owner goes";
}

} // namespace
