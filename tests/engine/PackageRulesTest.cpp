// The rules that keep manifest texts inside the product's folders, and the pure
// text operations of the apply loop.
#include "engine/DataFolders.h"
#include "engine/PackageInfo.h"
#include "engine/PackageRules.h"
#include "engine/SplitText.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

// In each row a plain name is also a relative path. The texts that pass only the second rule are
// those with separators and the empty text.
struct TextCase {
    const wchar_t* text;
    bool plainName;    // acceptable as `version`
    bool relativePath; // acceptable as `path` or `name`
};

// Refused are "." and ".." as path parts, rooted paths, any colon (drive or stream), and parts
// that end in a dot or blank, which Windows strips so that "pack." would open "pack". Device names
// are refused in any letter case and with any extension; the last row is COM with a superscript
// one, which Windows also takes for a port. CONSOLE, COM10, LPT0 and NULL.txt merely resemble
// devices and pass, and so does "...ini", whose dots lead.
const TextCase kTextCases[] = {
    {L"pack1", true, true},
    {L"main.dat.cab", true, true},
    {L"data\\", false, true},
    {L"data\\sub\\", false, true},
    {L"data\\\\sub\\", false, true},
    {L"data/sub/", false, true},
    {L"...ini", true, true},
    {L"CONSOLE", true, true},
    {L"COM10", true, true},
    {L"LPT0", true, true},
    {L"NULL.txt", true, true},
    {L"", false, true},
    {L".", false, false},
    {L"..", false, false},
    {L"..\\", false, false},
    {L"../", false, false},
    {L"data\\..\\..\\", false, false},
    {L"data/../../x", false, false},
    {L"\\data\\", false, false},
    {L"/data/", false, false},
    {L"\\\\server\\share\\", false, false},
    {L"\\\\?\\C:\\x\\", false, false},
    {L"\\\\.\\C:\\x\\", false, false},
    {L"C:\\x\\", false, false},
    {L"C:relative", false, false},
    {L"main.dat:stream", false, false},
    {L"pack.", false, false},
    {L"pack...", false, false},
    {L"pack ", false, false},
    {L"a.\\", false, false},
    {L"a \\b\\", false, false},
    {L"NUL", false, false},
    {L"nul.txt", false, false},
    {L"NUL.txt", false, false},
    {L"CON\\", false, false},
    {L"data\\con\\", false, false},
    {L"Aux.tar.gz", false, false},
    {L"PRN", false, false},
    {L"CON .txt", false, false},
    {L"COM1", false, false},
    {L"com9.log", false, false},
    {L"LPT1", false, false},
    {L"lpt5\\", false, false},
    {L"COM\x00B9", false, false},
};

TEST(PackageRules, TextTable) {
    for (const TextCase& c : kTextCases) {
        // The index names the case, since an empty text or one with a trailing blank would tell
        // little in a failure message.
        SCOPED_TRACE(testing::Message() << "text #" << (&c - kTextCases));
        EXPECT_EQ(c.plainName, IsPlainName(c.text));
        EXPECT_EQ(c.relativePath, IsRelativePath(c.text));
    }
}

TEST(PackageRules, ResolvedContainment) {
    struct Case {
        const char* path;
        const char* base;
        bool inside;
    };
    // The path is resolved before it is compared: "C:\\Apps\\Q\\data/../../x" becomes C:\\Apps\\x
    // and lies outside. The base's closing backslash keeps C:\\Apps\\Qx out, the base folder does
    // not lie inside itself, and an empty base contains nothing. A device name is refused even
    // below the base.
    const Case cases[] = {
        {"C:\\Apps\\Q\\data\\main.dat", "C:\\Apps\\Q\\", true},
        {"C:\\Apps\\Q\\update\\pack1.cab", "C:\\Apps\\Q\\update\\", true},
        {"C:\\Apps\\Q\\", "C:\\Apps\\Q\\", false},
        {"C:\\Apps\\Q", "C:\\Apps\\Q\\", false},
        {"C:\\Apps\\Q\\..\\x", "C:\\Apps\\Q\\", false},
        {"C:\\Apps\\Q\\data/../../x", "C:\\Apps\\Q\\", false},
        {"C:\\Apps\\Qx\\y", "C:\\Apps\\Q\\", false},
        {"C:\\Apps\\Q\\update\\NUL.cab", "C:\\Apps\\Q\\update\\", false},
        {"C:\\Apps\\Q\\update\\pack1.cab", "", false},
        {"data\\main.dat", "", false},
        {"..\\main.dat", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.inside, LiesInside(c.path, c.base));
    }
}

TEST(PackageRules, LongPathsResolveWholeOrNotAtAll) {
    std::string folder = "C:\\Apps\\Q\\";
    // From 10 characters, 30 rounds of 7 give 220. The longest path tried next adds 16 and, at
    // 236, still fits within MAX_PATH (260).
    while (folder.size() < MAX_PATH - 40)
        folder += "folder\\";
    EXPECT_EQ(folder + "main.dat", FullPathOf(folder + "data\\..\\main.dat"));
    EXPECT_TRUE(LiesInside(folder + "main.dat", folder));
    // One step up leaves the last "folder", so the file lies beside it and not in it.
    EXPECT_FALSE(LiesInside(folder + "..\\main.dat", folder));

    // Beyond the classic limit the narrow call refuses the path (its ANSI form is
    // limited to MAX_PATH), and a refused path lies inside nothing: a cut-off
    // result would lie inside whatever its remaining prefix names.
    while (folder.size() < 3 * MAX_PATH)
        folder += "folder\\";
    // The folder now has 3 * 260 = 780 characters, and the refusal shows as an empty text.
    EXPECT_EQ("", FullPathOf(folder + "main.dat"));
    // The base is a true prefix of this path, so a comparison of the bare texts would say that it
    // lies inside.
    EXPECT_FALSE(LiesInside(folder + "main.dat", "C:\\Apps\\Q\\folder\\folder\\"));
}

TEST(PackageRules, CutAtTheFirstCab) {
    // The cut falls at the first ".cab" in small letters, wherever it stands: "main.cab.cab" loses
    // both endings, and "x.cabinet\\main.dat" loses its file name because the folder already
    // matches.
    EXPECT_EQ("data\\main.dat", CutAtCab("data\\main.dat.cab"));
    EXPECT_EQ("data\\main", CutAtCab("data\\main.cab.cab"));
    EXPECT_EQ("x", CutAtCab("x.cabinet\\main.dat"));
    EXPECT_EQ("data\\MAIN.CAB", CutAtCab("data\\MAIN.CAB"));
    EXPECT_EQ("data\\main.dat", CutAtCab("data\\main.dat"));
}

// The text rules hold for the names as the ".cab" rule cuts them, too.
TEST(PackageRules, NamesAreCheckedAsTheCutLeavesThem) {
    struct Case {
        int16_t type;
        const wchar_t* path;
        const wchar_t* name;
        bool refused;
    };
    // The cut can turn a harmless name into a refused one: in "...cab" the match starts at the
    // third character and leaves "..". For type 4 the copy's own name, after the last backslash,
    // is cut by itself, so "a.cab\\b.dat" keeps "b.dat" whole.
    const Case cases[] = {
        {0, L"", L"main.dat.cab", false},
        {4, L"data\\", L"main.dat.cab", false},
        {0, L"x.cabinet\\", L"main.dat", false}, // cut to the file "x"
        {4, L"a\\b\\", L"...cab", true},         // ".." once cut
        {0, L"a\\", L"..cab", true},             // "."
        {0, L"", L"x .cab", true},               // a trailing blank
        {0, L"", L"x..cab", true},               // a trailing dot
        {0, L"", L".cab", true},                 // nothing left
        {0, L"data\\", L".cab", true},           // only the folder left
        {0, L"", L"NUL.cab", true},              // a device once cut
        {5, L"", L"aux.cab", true},
        {4, L"", L"a.cab\\b.dat", false}, // the copy's own name is whole
        {4, L"", L"b.dat\\ .cab", true},  // the copy's own name cut to a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        PackageInfo package;
        package.type = c.type;
        package.path = c.path;
        package.name = c.name;
        // Null means that nothing is refused; the test does not look at which key is returned.
        EXPECT_EQ(c.refused, RefusedCutNameKey(package) != nullptr);
    }
}

TEST(SplitText, Table) {
    struct Case {
        std::string text;
        bool result;
        std::vector<std::string> pieces;
    };
    // Under the double-byte code pages this name's trail bytes are 0x5C.
    const std::string named = testing_support::CodePageName();
    // Leading and repeated separators give no empty pieces. A text without a separator gives false
    // and no piece, not itself as a single one, whereas "a\\b" also yields its unterminated end.
    // The first case fails if a trail byte is taken for a separator.
    const Case cases[] = {
        {named + "\\" + named + "\\", true, {named, named}},
        {"data\\", true, {"data"}},
        {"a\\b\\c\\", true, {"a", "b", "c"}},
        {"\\\\a\\\\b", true, {"a", "b"}},
        {"a\\b", true, {"a", "b"}},
        {"data", false, {}},
        {"a", false, {}},
        {"\\", false, {}},
        {"\\\\\\", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The piece already there shows that SplitText appends, and that it leaves the vector
        // alone when it returns false.
        std::vector<std::string> pieces{"kept"};
        EXPECT_EQ(c.result, SplitText(c.text, "\\", pieces));
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(expected, pieces);
    }
}

TEST(DataFolderFromConfigPath, CutAtTheProductsOwnConfigFolder) {
    EXPECT_EQ("C:\\users\\u\\AppData\\Roaming\\corvessa\\Quillmark Lite\\",
              DataFolderFromConfigPath(
                  L"C:\\users\\u\\AppData\\Roaming\\corvessa\\Quillmark Lite\\config\\"));
    EXPECT_EQ("C:\\users\\config\\AppData\\corvessa\\Quillmark Lite\\",
              DataFolderFromConfigPath(
                  L"C:\\users\\config\\AppData\\corvessa\\Quillmark Lite\\config\\"));
    // Without the product's config folder there is nothing to cut at, and the answer is empty
    // rather than the path as given.
    EXPECT_EQ("", DataFolderFromConfigPath(L"C:\\users\\u\\AppData\\Roaming\\"));
    EXPECT_EQ("", DataFolderFromConfigPath(L""));
}

} // namespace
