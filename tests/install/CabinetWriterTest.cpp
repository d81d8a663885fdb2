// The cabinet writer's scratch files: in memory within the budget, on disk past
// it, the same cabinet either way, and none left behind.
#include "install/Cabinet.h"
#include "pack/cabinet/CabinetPieces.h"
#include "pack/cabinet/CabinetWriter.h"
#include "pack/cabinet/CompressorFiles.h"
#include "pack/cabinet/RecycledBlocks.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

using namespace testing_support;

namespace {

struct ScratchCase {
    const char* what;
    size_t budget;
    bool onDisk; // whether the scratch data needs the disk
};

const ScratchCase kScratchCases[] = {
    {"all in memory", kCabinetScratchMemory, false},
    {"all on disk", 0, true},
    {"moved to disk while written", 64 * 1024, true},
};

class CabinetScratch : public ::testing::TestWithParam<ScratchCase> {
protected:
    TempFolder root{"cabwrite"};
    std::string source = root / "source.bin";
    std::string content = Noise(600 * 1024, 5);

    void SetUp() override { ASSERT_TRUE(WriteFile(source, content)); }

    bool Write(const std::string& cabinet, size_t budget) {
        CabinetEntry entry;
        entry.sourcePath = source;
        entry.storedName = "member.bin";
        return WriteCabinet(cabinet, {entry}, CabinetCompression::Mszip, budget);
    }
};

TEST_P(CabinetScratch, GivesTheSameCabinetAndLeavesNoScratchFile) {
    const std::string folder = root / "out\\";
    ASSERT_TRUE(MakeFolders(folder));
    ASSERT_TRUE(Write(folder + "package.cab", GetParam().budget));
    EXPECT_EQ(std::vector<std::string>{"package.cab"}, ListFolder(folder));

    ASSERT_TRUE(Write(root / "reference.cab", kCabinetScratchMemory));
    EXPECT_EQ(ReadFileOr(root / "reference.cab"), ReadFileOr(folder + "package.cab"));
    TempFolder extracted("cabwrite-out");
    CCabinet extractor;
    ASSERT_TRUE(extractor.Extract((folder + "package.cab").c_str(), extracted.Path().c_str()));
    EXPECT_EQ(content, ReadFileOr(extracted / "member.bin"));
}

// Folders in the place of every scratch name stop a writer that needs the disk.
TEST_P(CabinetScratch, NeedsTheDiskOnlyPastTheBudget) {
    const std::string cabinet = root / "package.cab";
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(MakeFolders(cabinet + ".fci" + std::to_string(i) + ".tmp\\"));
    EXPECT_EQ(!GetParam().onDisk, Write(cabinet, GetParam().budget));
}

INSTANTIATE_TEST_SUITE_P(Budgets, CabinetScratch, ::testing::ValuesIn(kScratchCases),
                         [](const ::testing::TestParamInfo<ScratchCase>& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 c = c == ' ' ? '_' : c;
                             return name;
                         });

std::string ReadAt(CompressorFiles& files, INT_PTR handle, long position, UINT size) {
    std::string bytes(size, '\0');
    if (files.Seek(handle, position, SEEK_SET) != position)
        return "<no seek>";
    const UINT got = files.Read(handle, &bytes[0], size);
    return got == static_cast<UINT>(-1) ? "<no read>" : bytes.substr(0, got);
}

// The compressor keeps a scratch file open through several handles; moving it
// to disk keeps every one at its own position.
TEST(CompressorFiles, AFileMovedToDiskKeepsItsBytesAndEveryHandlesPlace) {
    TempFolder root("compfiles");
    const std::string name = root / "scratch.tmp";
    {
        CompressorFiles files(8);
        files.AddScratchName(name);
        const INT_PTR writer = files.Open(name, _O_CREAT | _O_RDWR, _S_IREAD | _S_IWRITE);
        const INT_PTR reader = files.Open(name, _O_RDWR, 0);
        ASSERT_NE(-1, writer);
        ASSERT_NE(-1, reader);
        ASSERT_EQ(4u, files.Write(writer, "abcd", 4));
        EXPECT_FALSE(FileExists(name));
        ASSERT_EQ(2, files.Seek(reader, 2, SEEK_SET));

        ASSERT_EQ(6u, files.Write(writer, "efghij", 6));
        EXPECT_TRUE(FileExists(name));
        std::string two(2, '\0');
        ASSERT_EQ(2u, files.Read(reader, &two[0], 2));
        EXPECT_EQ("cd", two);
        EXPECT_EQ("abcdefghij", ReadAt(files, reader, 0, 16));
        EXPECT_EQ(10, files.Seek(writer, 0, SEEK_END));
        EXPECT_TRUE(files.Close(writer));
        EXPECT_FALSE(files.Close(writer));
    }
    EXPECT_FALSE(FileExists(name)) << "a scratch file left on disk";
}

// A file that cannot double within the budget takes all the rest of it at
// once, rather than growing by each write (which copies it every time), so a
// second file that grows after it goes to disk.
TEST(CompressorFiles, AFileThatCannotDoubleTakesTheRestOfTheBudget) {
    TempFolder root("compfiles");
    const std::string first = root / "first.tmp";
    const std::string second = root / "second.tmp";
    CompressorFiles files(100);
    files.AddScratchName(first);
    files.AddScratchName(second);
    const INT_PTR a = files.Open(first, _O_CREAT | _O_RDWR, _S_IWRITE);
    const INT_PTR b = files.Open(second, _O_CREAT | _O_RDWR, _S_IWRITE);
    const std::string bytes(100, 'x');
    ASSERT_EQ(40u, files.Write(a, bytes.data(), 40));
    ASSERT_EQ(30u, files.Write(a, bytes.data(), 30)); // doubles to 80
    ASSERT_EQ(10u, files.Write(b, bytes.data(), 10));
    ASSERT_EQ(15u, files.Write(a, bytes.data(), 15)); // 85: the rest, 90
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(second));
    ASSERT_EQ(5u, files.Write(b, bytes.data(), 5));
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_EQ(std::string(85, 'x'), ReadAt(files, a, 0, 100));
    EXPECT_EQ(std::string(15, 'x'), ReadAt(files, b, 0, 100));
}

struct MemoryFileCase {
    const char* what;
    int flags;
    bool opens;
    const char* content; // after the open
};

// What opening an existing scratch file of "abc" in memory does with it.
const MemoryFileCase kMemoryOpens[] = {
    {"keeps it", _O_RDWR, true, "abc"},
    {"truncates it", _O_RDWR | _O_TRUNC, true, ""},
    {"refuses an exclusive creation", _O_CREAT | _O_EXCL | _O_RDWR, false, "abc"},
};

TEST(CompressorFiles, OpensInMemoryAsOnDisk) {
    TempFolder root("compfiles");
    const std::string name = root / "scratch.tmp";
    for (const MemoryFileCase& c : kMemoryOpens) {
        CompressorFiles files(1 << 20);
        files.AddScratchName(name);
        EXPECT_EQ(-1, files.Open(name, _O_RDWR, 0)) << "a missing file opened";
        const INT_PTR first = files.Open(name, _O_CREAT | _O_RDWR, _S_IWRITE);
        ASSERT_EQ(3u, files.Write(first, "abc", 3));
        const INT_PTR again = files.Open(name, c.flags, 0);
        EXPECT_EQ(c.opens, again != -1) << c.what;
        EXPECT_EQ(c.content, ReadAt(files, first, 0, 16)) << c.what;
        EXPECT_FALSE(FileExists(name)) << c.what;
        EXPECT_TRUE(files.Delete(name));
        EXPECT_EQ("<no seek>", ReadAt(files, first, 0, 16)) << "a deleted file read";
    }
}

struct RecycleCase {
    const char* what;
    size_t freed;
    size_t asked;
    bool sameBlock;
};

const RecycleCase kRecycleCases[] = {
    {"the same size", 65536, 65536, true},
    {"a larger size", 65536, 65537, false},
    {"a smaller size", 65536, 100, false},
};

// A block handed out again must be of the size asked for: a larger one would
// waste the budget of kept blocks, a smaller one be written past its end.
TEST(BlockRecycling, HandsOutAFreedBlockOnlyForTheSameSize) {
    for (const RecycleCase& c : kRecycleCases) {
        BlockRecycling recycling;
        void* first = AllocateBlock(c.freed);
        ASSERT_NE(nullptr, first);
        std::memset(first, 0xAB, c.freed);
        ReleaseBlock(first);
        void* second = AllocateBlock(c.asked);
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(c.sameBlock, second == first) << c.what;
        std::memset(second, 0xCD, c.asked);
        ReleaseBlock(second);
    }
}

// Text that compresses, so that blocks refer back into earlier ones, with
// noise between so that no two blocks are alike.
std::string Compressible(size_t size) {
    const std::string noise = Noise(size, 11);
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text +=
            "entry " + std::to_string(i % 977) + " of the dictionary " + noise.substr(i % size, 3);
    text.resize(size);
    return text;
}

struct PieceCase {
    const char* what;
    size_t memberSize;
    size_t pieceSize;
    size_t budget;
};

const PieceCase kPieceCases[] = {
    {"pieces of three blocks the last one short", 600 * 1024 + 7, 96 * 1024, kCabinetScratchMemory},
    {"pieces of one block", 200 * 1024 + 5, 32 * 1024, kCabinetScratchMemory},
    {"whole pieces only", 576 * 1024, 96 * 1024, kCabinetScratchMemory},
    {"scratch files on disk", 600 * 1024 + 7, 96 * 1024, 0},
    {"many pieces few threads", 2 * 1024 * 1024 + 1, 32 * 1024, kCabinetScratchMemory},
};

// A member in pieces gives the cabinet that one compression of it gives, and
// leaves nothing else beside it.
TEST(CabinetPieces, AMemberInPiecesGivesTheCabinetOfOneCompression) {
    for (const PieceCase& c : kPieceCases) {
        TempFolder root("cabpieces");
        const std::string content = Compressible(c.memberSize);
        ASSERT_TRUE(WriteFile(root / "source.bin", content));
        CabinetEntry entry;
        entry.sourcePath = root / "source.bin";
        entry.storedName = "data\\member.bin";
        entry.date = 0x5A21;
        entry.time = 0x6C83;
        const std::string folder = root / "out\\";
        ASSERT_TRUE(MakeFolders(folder));
        ASSERT_TRUE(WriteCabinet(folder + "package.cab", {entry}, CabinetCompression::Mszip,
                                 c.budget, c.pieceSize))
            << c.what;
        EXPECT_EQ(std::vector<std::string>{"package.cab"}, ListFolder(folder)) << c.what;

        ASSERT_TRUE(WriteCabinet(root / "whole.cab", {entry}, CabinetCompression::Mszip,
                                 kCabinetScratchMemory, 0));
        EXPECT_EQ(ReadFileOr(root / "whole.cab"), ReadFileOr(folder + "package.cab")) << c.what;
        TempFolder extracted("cabpieces-out");
        CCabinet extractor;
        ASSERT_TRUE(extractor.Extract((folder + "package.cab").c_str(), extracted.Path().c_str()))
            << c.what;
        EXPECT_EQ(content, ReadFileOr(extracted / "data\\member.bin")) << c.what;
    }
}

// A piece that cannot be made fails the whole cabinet and leaves no part of it.
TEST(CabinetPieces, APieceThatCannotBeMadeLeavesNoCabinet) {
    TempFolder root("cabpieces");
    ASSERT_TRUE(WriteFile(root / "source.bin", Compressible(600 * 1024)));
    CabinetEntry entry;
    entry.sourcePath = root / "source.bin";
    entry.storedName = "member.bin";
    const std::string folder = root / "out\\";
    ASSERT_TRUE(MakeFolders(folder + "package.cab.piece4\\"));
    EXPECT_FALSE(
        WriteCabinet(folder + "package.cab", {entry}, CabinetCompression::Mszip, 0, 96 * 1024));
    EXPECT_EQ(std::vector<std::string>{"package.cab.piece4"}, ListFolder(folder));
}

// Only the compressor's cabinet of one member in one folder, whole, is a
// piece: any other shape would be joined into a wrong cabinet.
TEST(CabinetPieces, ReadsOnlyACabinetOfOneMemberWhole) {
    TempFolder root("cabpieces");
    ASSERT_TRUE(WriteFile(root / "a.bin", Compressible(70 * 1024)));
    ASSERT_TRUE(WriteFile(root / "b.bin", "b"));
    CabinetEntry a;
    a.sourcePath = root / "a.bin";
    a.storedName = "a.bin";
    CabinetEntry b = a;
    b.sourcePath = root / "b.bin";
    b.storedName = "b.bin";
    ASSERT_TRUE(
        WriteCabinet(root / "one.cab", {a}, CabinetCompression::Mszip, kCabinetScratchMemory, 0));
    ASSERT_TRUE(WriteCabinet(root / "two.cab", {a, b}, CabinetCompression::Mszip,
                             kCabinetScratchMemory, 0));
    const std::string one = ReadFileOr(root / "one.cab");
    const std::string two = ReadFileOr(root / "two.cab");
    std::string grown = one;
    grown[8] = static_cast<char>(grown[8] + 1); // the size field, one more than the file
    const struct {
        const char* what;
        std::string bytes;
        bool piece;
    } cases[] = {
        {"one member", one, true},
        {"two members", two, false},
        {"cut short by a byte", one.substr(0, one.size() - 1), false},
        {"a size field past the end", grown, false},
        {"not a cabinet", std::string(64, 'x'), false},
    };
    for (const auto& c : cases) {
        CabinetPiece piece;
        EXPECT_EQ(c.piece,
                  ReadCabinetPiece(std::vector<char>(c.bytes.begin(), c.bytes.end()), &piece))
            << c.what;
        if (c.piece) {
            EXPECT_EQ(70u * 1024, piece.memberSize);
            EXPECT_EQ(3u, piece.blocks);
        }
    }
}

} // namespace
