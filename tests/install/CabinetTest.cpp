// The cabinet extractor against cabinets built by the tests themselves.
#include "install/Cabinet.h"
#include "tests/support/CabinetBuilder.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace testing_support;

namespace {

// Every file below `folder`, as full paths.
void ListFilesBelow(const std::string& folder, std::vector<std::string>* files) {
    for (const std::string& name : ListFolder(folder)) {
        const std::string path = folder + name;
        if (FolderExists(path))
            ListFilesBelow(path + "\\", files);
        else
            files->push_back(path);
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 4] = {};
    GetFullPathNameA(path.c_str(), sizeof(buffer), buffer, nullptr);
    return buffer;
}

ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(i % 3 == 0 ? 'a' + (i / 7) % 26 : (seed >> 16) & 0xFF);
    }
    return bytes;
}

class CabinetExtract : public ::testing::Test {
protected:
    TempFolder root{"cabinet"};
    std::string cabinet = root / "package.cab";
    CCabinet extractor;
};

TEST_F(CabinetExtract, NotACabinetGivesFalseAndCreatesNothing) {
    ASSERT_TRUE(WriteFile(cabinet, "this is plain text, not a cabinet"));
    EXPECT_FALSE(extractor.Extract(cabinet.c_str(), (root / "out\\").c_str()));
    EXPECT_FALSE(extractor.FailedAtDestination());
    EXPECT_EQ(std::vector<std::string>{"package.cab"}, ListFolder(root.Path()));
    EXPECT_FALSE(extractor.Extract((root / "missing.cab").c_str(), root.Path().c_str()));
    EXPECT_FALSE(extractor.FailedAtDestination());
}

TEST_F(CabinetExtract, DeliversContentWithBothCompressions) {
    const std::vector<CabinetMember> members = {Member("empty.txt", ""),
                                                Member("large.bin", Pattern(200000, 7)),
                                                Member("small.txt", "hello")};
    for (const CabinetCompression compression :
         {CabinetCompression::Mszip, CabinetCompression::None}) {
        TempFolder out("out");
        ASSERT_TRUE(BuildCabinet(cabinet, members, compression));
        ASSERT_TRUE(extractor.Extract(cabinet.c_str(), out.Path().c_str()));
        for (const CabinetMember& member : members)
            EXPECT_EQ(member.content, ReadFileOr(out / member.name)) << member.name;
        EXPECT_EQ((std::set<std::string>{"empty.txt", "large.bin", "small.txt"}),
                  extractor.WrittenEntries());
    }
}

// Under the double-byte code pages the trail bytes of `named` are 0x5C.
TEST_F(CabinetExtract, MemberInAFolderIntoAMissingDestinationCreatesBoth) {
    const std::string named = CodePageName();
    ASSERT_TRUE(BuildCabinet(cabinet, {Member("sub\\inner.txt", "inner"), Member("top.txt", "t"),
                                       Member(named + "\\" + named + ".txt", "named")}));
    const std::string destination = root / "missing\\deeper\\";
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), destination.c_str()));
    EXPECT_EQ("inner", ReadFileOr(destination + "sub\\inner.txt"));
    EXPECT_EQ("t", ReadFileOr(destination + "top.txt"));
    EXPECT_EQ("named", ReadFileOr(destination + named + "\\" + named + ".txt"));
    EXPECT_EQ((std::set<std::string>{"sub", "top.txt", named}), extractor.WrittenEntries());
}

TEST_F(CabinetExtract, RestoresDateAndTimeAsLocalTime) {
    CabinetMember member = Member("dated.txt", "dated", 0x21);
    member.date = CabinetMember::DosDate(2019, 3, 4);
    member.time = CabinetMember::DosTime(5, 6, 8);
    ASSERT_TRUE(BuildCabinet(cabinet, {member}));
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), root.Path().c_str()));

    // Run once more eight hours east of UTC (see CMakeLists.txt), where reading
    // the stored time as UTC would show; that run says so by a variable of its
    // own, since a zone may be set in any run.
    if (std::getenv("STOWLARK_EAST_OF_UTC") != nullptr) {
        TIME_ZONE_INFORMATION zone;
        GetTimeZoneInformation(&zone);
        ASSERT_EQ(-8 * 60, zone.Bias) << "the zone of TZ is in force";
        std::printf("zone east of UTC, bias %ld minutes\n", zone.Bias);
    }
    FILETIME local;
    FILETIME expected;
    ASSERT_TRUE(DosDateTimeToFileTime(member.date, member.time, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &expected));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA((root / "dated.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(Ticks(expected), Ticks(data.ftLastWriteTime));
    EXPECT_EQ(Ticks(expected), Ticks(data.ftCreationTime));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
              data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}

// Wine reports the archive bit on every file, so it is checked only where it was
// stored.
TEST_F(CabinetExtract, KeepsOnlyReadOnlyHiddenSystemAndArchiveBits) {
    const struct {
        std::uint16_t stored;
        DWORD expected;
    } cases[] = {
        {0x01, FILE_ATTRIBUTE_READONLY},
        {0x27, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                   FILE_ATTRIBUTE_ARCHIVE},
        {0x41, FILE_ATTRIBUTE_READONLY},                        // executable flag
        {0xA2, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE}, // name-is-UTF-8 flag
        {0x10, 0},                                              // directory bit
    };
    std::vector<CabinetMember> members;
    for (const auto& c : cases)
        members.push_back(Member("attr" + std::to_string(c.stored), "x", c.stored));
    ASSERT_TRUE(BuildRawCabinet(cabinet, members));
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), root.Path().c_str()));
    for (const auto& c : cases) {
        const DWORD attributes =
            GetFileAttributesA((root / ("attr" + std::to_string(c.stored))).c_str());
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << c.stored;
        const DWORD checked = 0x07 | (c.expected & FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(c.expected, attributes & checked) << c.stored;
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << c.stored;
    }
}

// The second of three members meets an output file that cannot be opened. Wine
// run by the administrator opens a read-only file for writing (CreateFile and
// CopyFile alike), so the refusal comes from what Wine refuses as Windows does: a
// file held open without sharing, a folder where the file should go.
class UnopenableOutput : public ::testing::Test {
protected:
    void ExpectFailureKeepingTheFirstMember() {
        EXPECT_FALSE(extractor.Extract(cabinet.c_str(), out.c_str()));
        EXPECT_TRUE(extractor.FailedAtDestination()) << extractor.FailureText();
        EXPECT_EQ("new a", ReadFileOr(out + "a.txt"));
        EXPECT_FALSE(FileExists(out + "c.txt"));
    }
    void SetUp() override {
        ASSERT_TRUE(BuildCabinet(cabinet, {Member("a.txt", "new a"), Member("b.txt", "new b"),
                                           Member("c.txt", "new c")}));
        ASSERT_TRUE(MakeFolders(out));
    }
    TempFolder root{"unopenable"};
    std::string cabinet = root / "package.cab";
    std::string out = root / "out\\";
    CCabinet extractor;
};

TEST_F(UnopenableOutput, FileHeldOpenWithoutSharing) {
    ASSERT_TRUE(WriteFile(out + "b.txt", "old b"));
    CHandle held(CreateFileA((out + "b.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    ExpectFailureKeepingTheFirstMember();
    held.Close();
    EXPECT_EQ("old b", ReadFileOr(out + "b.txt"));
}

TEST_F(UnopenableOutput, FolderInTheWay) {
    ASSERT_TRUE(MakeFolders(out + "b.txt"));
    ExpectFailureKeepingTheFirstMember();
}

TEST_F(CabinetExtract, LongerExistingFileIsFullyReplaced) {
    ASSERT_TRUE(BuildCabinet(cabinet, {Member("a.txt", "short")}));
    ASSERT_TRUE(WriteFile(root / "a.txt", std::string(5000, 'L')));
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), root.Path().c_str()));
    EXPECT_EQ("short", ReadFileOr(root / "a.txt"));
}

TEST_F(CabinetExtract, NullDestinationIsTheCabinetsFolder) {
    ASSERT_TRUE(MakeFolders(root / "cabs"));
    const std::string inFolder = root / "cabs\\package.cab";
    ASSERT_TRUE(BuildCabinet(inFolder, {Member("a.txt", "a")}));
    ASSERT_TRUE(extractor.Extract(inFolder.c_str(), nullptr));
    EXPECT_EQ("a", ReadFileOr(root / "cabs\\a.txt"));
}

TEST_F(CabinetExtract, DestinationIsALiteralPrefix) {
    ASSERT_TRUE(BuildCabinet(cabinet, {Member("a.txt", "a")}));
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), (root / "out").c_str()));
    EXPECT_EQ("a", ReadFileOr(root / "outa.txt"));
    EXPECT_FALSE(FolderExists(root / "out"));
}

// Output paths longer than 255 characters, within what the file functions take.
TEST_F(CabinetExtract, LongOutputPathsWork) {
    std::string destination = root.Path();
    while (destination.size() < 230)
        destination += std::string(40, 'd') + "\\";
    destination.resize(230);
    destination += "\\";
    const std::string name = "folder\\" + std::string(15, 'n') + ".txt";
    ASSERT_GT(destination.size() + name.size(), 255u);
    ASSERT_LT(destination.size() + name.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(BuildCabinet(cabinet, {Member(name, "long")}));
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), destination.c_str()));
    EXPECT_EQ("long", ReadFileOr(destination + name));
}

// Names that would place a file outside the destination, open a device, or
// write another entry than they name; each is the second of three members.
class RefusedMemberName : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedMemberName, FailsAndWritesNothingOutsideTheDestination) {
    TempFolder root("refused");
    const std::string destination = root / "a\\b\\dest\\";
    const std::string cabinet = root / "cab\\package.cab";
    ASSERT_TRUE(MakeFolders(root / "cab"));
    const std::string name = GetParam();
    ASSERT_TRUE(BuildRawCabinet(
        cabinet, {Member("first.txt", "1"), Member(name, "escaped"), Member("last.txt", "3")}));

    CCabinet extractor;
    EXPECT_FALSE(extractor.Extract(cabinet.c_str(), destination.c_str()));
    EXPECT_FALSE(extractor.FailedAtDestination()) << "the name is the cabinet's fault";
    EXPECT_EQ("1", ReadFileOr(destination + "first.txt"));
    EXPECT_FALSE(FileExists(destination + "last.txt"));
    EXPECT_EQ(std::vector<std::string>{"first.txt"}, ListFolder(destination));
    EXPECT_EQ(std::set<std::string>{"first.txt"}, extractor.WrittenEntries());
    EXPECT_EQ(std::vector<std::string>{destination + "first.txt"}, extractor.MemberOpens());

    std::vector<std::string> files;
    ListFilesBelow(root.Path(), &files);
    for (const std::string& file : files)
        EXPECT_TRUE(file == cabinet || StartsWith(file, destination)) << file;
    // A device name resolves to the device ("\\.\CON"), which is no file.
    for (const std::string& path : {FullPath(destination + name), FullPath(name)})
        EXPECT_TRUE(StartsWith(path, "\\\\.\\") || !FileExists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedMemberName,
    ::testing::Values("\\stowlark-escape-root.txt", "/stowlark-escape-root.txt",
                      "C:stowlark-escape-drive.txt", "C:\\stowlark-escape-drive.txt",
                      "Z:\\tmp\\stowlark-escape-z.txt", "x.txt:stream", "sub\\x:y.txt",
                      "..\\..\\escape.txt", "../../escape.txt", "sub\\..\\..\\..\\escape.txt",
                      "sub/../../../escape.txt", "..", "...\\escape.txt", "..  \\escape.txt", "NUL",
                      "nul.txt", "Con", "sub\\aux.dat", "PRN.tar.gz", "CON .txt", "nul\\x.txt",
                      "COM1", "com9.log", "sub/LPT1", "lpt5\\x.txt", "COM\xB9", "LPT\xB2.txt",
                      "sub\\COM\xB3", "trailing.", "trailing ", "sub.\\x.txt", "sub \\x.txt",
                      ".\\x.txt", ""));

TEST_F(CabinetExtract, NamesWithDotsThatStayInsideAreExtracted) {
    ASSERT_TRUE(BuildRawCabinet(cabinet, {Member("a..b.txt", "1"), Member("..x", "2"),
                                          Member("sub\\...y", "3"), Member("CONSOLE.txt", "4"),
                                          Member("sub\\COM10.log", "5")}));
    ASSERT_TRUE(extractor.Extract(cabinet.c_str(), (root / "out\\").c_str()));
    EXPECT_EQ("1", ReadFileOr(root / "out\\a..b.txt"));
    EXPECT_EQ("2", ReadFileOr(root / "out\\..x"));
    EXPECT_EQ("3", ReadFileOr(root / "out\\sub\\...y"));
    EXPECT_EQ("4", ReadFileOr(root / "out\\CONSOLE.txt"));
    EXPECT_EQ("5", ReadFileOr(root / "out\\sub\\COM10.log"));
}

// A cabinet that is part of a set must not make the library open its neighbour,
// whatever name the header gives it.
TEST_F(CabinetExtract, NextAndPreviousCabinetsAreNeverOpened) {
    const std::string deep = root / "a\\b\\";
    ASSERT_TRUE(MakeFolders(deep));
    const std::string cabinetPath = deep + "package.cab";

    RawCabinetOptions next;
    next.nextCabinet = "..\\..\\neighbour.cab";
    next.lastMemberContinuesInNext = true;
    RawCabinetOptions previous;
    previous.previousCabinet = "..\\..\\neighbour.cab";
    previous.firstMemberContinuedFromPrevious = true;

    for (const RawCabinetOptions& options : {next, previous}) {
        ASSERT_TRUE(BuildRawCabinet(root / "neighbour.cab", {Member("n.txt", "neighbour")}));
        ASSERT_TRUE(BuildRawCabinet(cabinetPath, {Member("one.txt", "1"), Member("two.txt", "2")},
                                    options));
        EXPECT_FALSE(extractor.Extract(cabinetPath.c_str(), (root / "out\\").c_str()));
        for (const std::string& opened : extractor.LibraryOpens())
            EXPECT_EQ(cabinetPath, opened);
        EXPECT_FALSE(extractor.LibraryOpens().empty());
        EXPECT_FALSE(FileExists(root / "out\\n.txt"));
    }
}

// The cabinet is read through its open file alone: once it is open, another
// file put under its name is never what gets extracted, however often the
// same open file is extracted and wherever its own position stands.
TEST_F(CabinetExtract, ReadsTheOpenFileNeverThePath) {
    ASSERT_TRUE(BuildCabinet(cabinet, {Member("a.txt", "checked"), Member("b.txt", "b")},
                             CabinetCompression::Mszip));
    // The test's own handle lets the name go, so that the name can change.
    const CHandle file(CreateFileA(cabinet.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(MoveFileA(cabinet.c_str(), (root / "moved.cab").c_str()));
    ASSERT_TRUE(BuildCabinet(cabinet, {Member("a.txt", "swapped"), Member("c.txt", "c")}));
    for (const LONG position : {0L, 5L, 100000L}) {
        SCOPED_TRACE(position);
        SetFilePointer(file.Get(), position, nullptr, FILE_BEGIN);
        TempFolder out("out");
        ASSERT_TRUE(extractor.Extract(file.Get(), cabinet, out.Path().c_str()))
            << extractor.FailureText();
        EXPECT_EQ("checked", ReadFileOr(out / "a.txt"));
        EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), extractor.WrittenEntries());
        EXPECT_EQ(std::vector<std::string>{cabinet}, extractor.LibraryOpens());
    }
    // Without an open file nothing is read by the path either.
    EXPECT_FALSE(extractor.Extract(INVALID_HANDLE_VALUE, cabinet, root.Path().c_str()));
    EXPECT_EQ("not a cabinet", extractor.FailureText());
    EXPECT_FALSE(
        extractor.Extract(INVALID_HANDLE_VALUE, root / "missing.cab", root.Path().c_str()));
    EXPECT_EQ("cabinet not found", extractor.FailureText());
}

TEST(CreatePathFolders, DriveRootAlone) {
    EXPECT_TRUE(CreatePathFolders("C:\\"));
    EXPECT_TRUE(CreatePathFolders("C:"));
}

TEST(CreatePathFolders, CreatesEveryLevelOfADrivePath) {
    TempFolder root("folders");
    ASSERT_EQ(':', root.Path()[1]);
    EXPECT_TRUE(CreatePathFolders((root / "p\\q\\r").c_str()));
    EXPECT_TRUE(FolderExists(root / "p\\q\\r"));
    EXPECT_TRUE(CreatePathFolders((root / "p\\q\\r\\").c_str()));
}

TEST(CreatePathFolders, FailsBehindAFile) {
    TempFolder root("folders");
    ASSERT_TRUE(WriteFile(root / "file", "x"));
    EXPECT_FALSE(CreatePathFolders((root / "file\\sub").c_str()));
}

TEST(CreatePathFolders, LeadingBackslashCreatesNothing) {
    EXPECT_FALSE(CreatePathFolders("\\stowlark-leading\\sub"));
    EXPECT_FALSE(FolderExists("\\stowlark-leading"));
    EXPECT_FALSE(CreatePathFolders(nullptr));
}

} // namespace
