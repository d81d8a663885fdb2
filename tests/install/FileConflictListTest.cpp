// The list of failed copies in the per-user configuration folder.
#include "install/FileConflictList.h"

#include "engine/ConfigFolders.h"
#include "engine/UpdateJob.h"
#include "ini/ox_inifile.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

using namespace testing_support;

namespace {

const HWND kNoWindow = nullptr;

class ConflictList : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring wide;
        ASSERT_EQ(1, GetConfigFilePath(L"fileconflict.conf", false, &wide));
        path = WideToAnsi(wide);
        DeleteFileA(path.c_str());
    }
    void TearDown() override { DeleteFileA(path.c_str()); }

    // An earlier run's list of one entry, file0, whose source s0.dat (holding
    // "earlier") waits in the update folder for d0.dat; the list's text.
    std::string LayOutOneEarlierEntry() {
        const std::string update = product / "update\\";
        EXPECT_TRUE(MakeFolders(update));
        EXPECT_TRUE(WriteFile(update + "s0.dat", "earlier"));
        const std::string earlier =
            "[file0]\r\nsrc=" + update + "s0.dat\r\ndst=" + product.Path() + "d0.dat\r\n";
        EXPECT_TRUE(WriteFile(path, earlier));
        return earlier;
    }

    std::string path;
    TempFolder product{"conflicts"};
};

TEST_F(ConflictList, NoConflictsAndNoFileLeavesAnEmptyFile) {
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    WriteFileConflicts(job);
    EXPECT_EQ("", ReadFileOr(path));
}

TEST_F(ConflictList, NoConflictsLeaveAnExistingFileAsItWas) {
    const std::string content =
        "[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n[other]\r\nk=v\r\n";
    ASSERT_TRUE(WriteFile(path, content));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    WriteFileConflicts(job);
    EXPECT_EQ(content, ReadFileOr(path));
}

// This run's conflicts take "file0" on in their places; the earlier entries
// there move, with every key they had, to the first free numbers.
TEST_F(ConflictList, EarlierEntriesInTheRunsSectionsMoveToTheFirstFreeNumbers) {
    ASSERT_TRUE(WriteFile(path, "[file0]\r\nsrc=old0\r\ndst=oldd0\r\n"
                                "[file1]\r\nnote=kept\r\nsrc=old1\r\ndst=oldd1\r\n"
                                "[file2]\r\nsrc=old2\r\ndst=oldd2\r\n"
                                "[file4]\r\nsrc=old4\r\ndst=oldd4\r\n"));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\u\\a.dll", "C:\\p\\a.dll"}, {"C:\\u\\b.dll", "C:\\p\\b.dll"}};
    ASSERT_TRUE(WriteFileConflicts(job));
    EXPECT_EQ("[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n"
              "[file1]\r\nsrc=C:\\u\\b.dll\r\ndst=C:\\p\\b.dll\r\n"
              "[file2]\r\nsrc=old2\r\ndst=oldd2\r\n"
              "[file4]\r\nsrc=old4\r\ndst=oldd4\r\n"
              "[file3]\r\nsrc=old0\r\ndst=oldd0\r\n"
              "[file5]\r\nnote=kept\r\nsrc=old1\r\ndst=oldd1\r\n",
              ReadFileOr(path));
}

// An earlier entry goes when this run installed its destination or recorded a
// conflict of its own for it, and its source (a file of the update folder) is
// deleted once the list is saved. The number it leaves is the first free one
// for an entry that this run displaces; a number still free at the end is
// closed up by the entries above it, which move down in their order: the main
// program reads the list from "file0" up.
struct SupersedeCase {
    const char* title;
    std::vector<std::string> installed;                         // destinations, below the product
    std::vector<std::pair<std::string, std::string>> conflicts; // src in update\, dst
    std::string expected;                 // with U for update\, P for the product
    std::vector<std::string> sourcesLeft; // of s0.dat, s1.dat, s2.dat, s3.dat
};

std::string Expand(const std::string& text, const std::string& update, const std::string& product) {
    std::string expanded;
    for (const char c : text)
        expanded += c == 'U' ? update : c == 'P' ? product : std::string(1, c);
    return expanded;
}

TEST_F(ConflictList, SupersededEntriesGoAndTheirSourcesAfterTheSave) {
    const SupersedeCase cases[] = {
        {"installed, letter case aside",
         {"D1.DAT"},
         {},
         "[file0]\r\nsrc=Us0.dat\r\ndst=Pd0.dat\r\n[file1]\r\nsrc=Us2.dat\r\ndst=Pd2.dat\r\n"
         "[file2]\r\nsrc=Us3.dat\r\ndst=Pd3.dat\r\n",
         {"s0.dat", "s2.dat", "s3.dat"}},
        {"the lowest two installed below the other earlier entries",
         {"d0.dat", "d1.dat"},
         {},
         "[file0]\r\nsrc=Us2.dat\r\ndst=Pd2.dat\r\n[file1]\r\nsrc=Us3.dat\r\ndst=Pd3.dat\r\n",
         {"s2.dat", "s3.dat"}},
        {"a new conflict for the destination",
         {},
         {{"n.dat", "d3.dat"}},
         "[file0]\r\nsrc=Un.dat\r\ndst=Pd3.dat\r\n[file1]\r\nsrc=Us1.dat\r\ndst=Pd1.dat\r\n"
         "[file2]\r\nsrc=Us2.dat\r\ndst=Pd2.dat\r\n[file3]\r\nsrc=Us0.dat\r\ndst=Pd0.dat\r\n",
         {"n.dat", "s0.dat", "s1.dat", "s2.dat"}},
        {"two numbers left, the first taken by a displaced entry",
         {"d2.dat"},
         {{"n.dat", "d1.dat"}},
         "[file0]\r\nsrc=Un.dat\r\ndst=Pd1.dat\r\n[file2]\r\nsrc=Us3.dat\r\ndst=Pd3.dat\r\n"
         "[file1]\r\nsrc=Us0.dat\r\ndst=Pd0.dat\r\n",
         {"n.dat", "s0.dat", "s3.dat"}},
    };
    for (const SupersedeCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempFolder folder{"superseded"};
        const std::string update = folder / "update\\";
        ASSERT_TRUE(MakeFolders(update));
        std::string earlier;
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            ASSERT_TRUE(WriteFile(update + "s" + n + ".dat", "earlier " + n));
            earlier += "[file" + n + "]\r\nsrc=" + update + "s" + n +
                       ".dat\r\ndst=" + folder.Path() + "d" + n + ".dat\r\n";
        }
        ASSERT_TRUE(WriteFile(path, earlier));
        UpdateJob job(kNoWindow, AnsiToWide(folder.Path()));
        const std::string journal = folder / "stowlark.journal";
        job.temporaryJournal.Open(journal, {folder.Path()});
        for (const std::string& installed : c.installed)
            job.NoteInstalled(folder / installed);
        for (const auto& [src, dst] : c.conflicts) {
            ASSERT_TRUE(WriteFile(update + src, "this run"));
            job.fileConflicts.push_back({update + src, folder / dst, 5});
        }
        ASSERT_TRUE(WriteFileConflicts(job));
        EXPECT_EQ(Expand(c.expected, update, folder.Path()), ReadFileOr(path));
        EXPECT_EQ(c.sourcesLeft, ListFolder(update));
        // Each deleted source is recorded before the save and released once
        // gone, so a run stopped between the two leaves it provably its own.
        std::string recorded;
        std::string released;
        for (int i = 0; i < 4; ++i) {
            const std::string name = "s" + std::to_string(i) + ".dat";
            if (std::find(c.sourcesLeft.begin(), c.sourcesLeft.end(), name) != c.sourcesLeft.end())
                continue;
            recorded += "#" + update + name + "\r\n";
            released += "-" + update + name + "\r\n";
        }
        EXPECT_EQ(recorded + released, ReadFileOr(journal));
        job.temporaryJournal.Close();
        EXPECT_FALSE(FileExists(journal));
    }
}

// A list that cannot be saved still names the superseded entries' sources:
// they stay, and so does nothing of their records in the journal.
TEST_F(ConflictList, AListThatCannotBeSavedKeepsTheSupersededSources) {
    const std::string update = product / "update\\";
    const std::string earlier = LayOutOneEarlierEntry();
    CHandle held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    const std::string journal = product / "stowlark.journal";
    job.temporaryJournal.Open(journal, {product.Path()});
    job.NoteInstalled(product / "d0.dat");
    EXPECT_FALSE(WriteFileConflicts(job));
    held.Close();
    EXPECT_EQ(earlier, ReadFileOr(path));
    EXPECT_EQ("earlier", ReadFileOr(update + "s0.dat"));
    ASSERT_EQ(1u, job.earlierConflicts.size());
    EXPECT_EQ(update + "s0.dat", job.earlierConflicts[0].src);
    job.temporaryJournal.Close();
    EXPECT_FALSE(FileExists(journal));
}

// Whether the list can be saved is known when the run starts, and holds until
// the save: the run keeps the list open for writing, sharing reading and
// writing, so a program that would hold it without write sharing cannot open
// it meanwhile, while readers and sharing holders can.
TEST_F(ConflictList, TheRunHoldsTheListFromItsStartSoThatNoHoldCanBeginLater) {
    LayOutOneEarlierEntry();
    {
        UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
        EXPECT_TRUE(job.CanSaveConflictList());
        const CHandle refused(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_FALSE(refused) << "a hold without write sharing began during the run";
        const CHandle sharing(CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(sharing);
        EXPECT_TRUE(job.IsListedDestination(product / "D0.DAT"));
        EXPECT_FALSE(job.IsListedDestination(product / "d1.dat"));
    }
    const CHandle held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    EXPECT_FALSE(job.CanSaveConflictList());
    EXPECT_FALSE(WriteFileConflicts(job));
}

// Numbers missing from an earlier list are closed up too, in the order of the
// numbers, each section that moves keeping its place and every key. Sections
// of other names, a "file" name with a leading zero among them, are not the
// list's numbering and stay where they are.
TEST_F(ConflictList, EntriesAboveAGapMoveDownWithAllTheirKeys) {
    ASSERT_TRUE(WriteFile(path, "[file5]\r\nsrc=old5\r\ndst=oldd5\r\n"
                                "[settings]\r\nk=v\r\n"
                                "[file2]\r\nnote=kept\r\nsrc=old2\r\ndst=oldd2\r\n"
                                "[file02]\r\nsrc=zero\r\n"
                                "[file0]\r\nsrc=old0\r\ndst=oldd0\r\n"));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\u\\a.dll", "C:\\p\\a.dll"}};
    ASSERT_TRUE(WriteFileConflicts(job));
    EXPECT_EQ("[file3]\r\nsrc=old5\r\ndst=oldd5\r\n"
              "[settings]\r\nk=v\r\n"
              "[file2]\r\nnote=kept\r\nsrc=old2\r\ndst=oldd2\r\n"
              "[file02]\r\nsrc=zero\r\n"
              "[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n"
              "[file1]\r\nsrc=old0\r\ndst=oldd0\r\n",
              ReadFileOr(path));
}

// A kill during the save must leave the earlier list naming a source that
// exists; and a list that is not saved keeps every source.
TEST_F(ConflictList, SupersededSourceStaysUntilTheListWithoutItIsSaved) {
    const std::string update = product / "update\\";
    const std::string earlier = LayOutOneEarlierEntry();
    static std::string source;
    static int linesWithTheSource;
    source = update + "s0.dat";
    linesWithTheSource = 0;
    {
        UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
        job.NoteInstalled(product / "d0.dat");
        // A folder with an entry where the save's temporary file must go.
        const std::string temporary = ox_inifile::temporary_path_for(path);
        ASSERT_TRUE(MakeFolders(temporary + "\\entry"));
        EXPECT_FALSE(WriteFileConflicts(job));
        RemoveTree(temporary);
        EXPECT_TRUE(FileExists(source)) << "the list that names it is still on disk";
        EXPECT_EQ(earlier, ReadFileOr(path));
    }
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.NoteInstalled(product / "d0.dat");
    job.fileConflicts = {{update + "n.dat", product / "n.dat"}};
    ASSERT_TRUE(job.conflictList);
    job.conflictList->set_write_filter([](const std::string& line, std::string& output) {
        linesWithTheSource += FileExists(source) ? 1 : 0;
        output = line;
        return true;
    });
    ASSERT_TRUE(WriteFileConflicts(job));
    EXPECT_EQ(3, linesWithTheSource) << "the source existed while each line was written";
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ("[file0]\r\nsrc=" + update + "n.dat\r\ndst=" + product.Path() + "n.dat\r\n",
              ReadFileOr(path));
}

TEST_F(ConflictList, ValuesWithEqualsSignsAndSpacesAreWrittenUnchanged) {
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\My Files\\a=b.dll", "C:\\Program Files\\x = y\\a=b.dll"}};
    WriteFileConflicts(job);
    EXPECT_EQ("[file0]\r\nsrc=C:\\My Files\\a=b.dll\r\ndst=C:\\Program Files\\x = y\\a=b.dll\r\n",
              ReadFileOr(path));
}

// The earlier list is replaced, never rewritten in place: a second name made for
// it before the run keeps its content whole. A temporary file that an
// interrupted save left behind is not taken for the list and is gone afterwards.
TEST_F(ConflictList, ReplacesTheEarlierListWholeAndClearsALeftoverTemporary) {
    const std::string earlier = "[file0]\r\nsrc=old0\r\ndst=oldd0\r\n[file1]\r\nsrc=old1\r\n";
    const std::string secondName = path + ".second-name";
    const std::string temporary = ox_inifile::temporary_path_for(path);
    ASSERT_TRUE(WriteFile(path, earlier));
    ASSERT_TRUE(CreateHardLinkA(secondName.c_str(), path.c_str(), nullptr));
    ASSERT_TRUE(WriteFile(temporary, "[file5]\r\nsrc=from an interrupted sa"));
    UpdateJob job(kNoWindow, AnsiToWide(product.Path()));
    job.fileConflicts = {{"C:\\u\\a.dll", "C:\\p\\a.dll"}};
    WriteFileConflicts(job);
    EXPECT_EQ("[file0]\r\nsrc=C:\\u\\a.dll\r\ndst=C:\\p\\a.dll\r\n[file1]\r\nsrc=old1\r\n"
              "[file2]\r\nsrc=old0\r\ndst=oldd0\r\n",
              ReadFileOr(path));
    EXPECT_EQ(earlier, ReadFileOr(secondName));
    EXPECT_FALSE(FileExists(temporary));
    DeleteFileA(secondName.c_str());
}

} // namespace
