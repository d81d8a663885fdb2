// The record of the copies' temporary files, and what a later run clears by it.
#include "install/CopyIntoPlace.h"
#include "install/TemporaryJournal.h"

#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace testing_support;

namespace {

TEST(TemporaryJournal, ALaterRunDeletesOnlyWhatAnInterruptedRunRecordedAsItsOwn) {
    TempFolder root{"journal"};
    const std::string product = root / "product\\";
    const std::string outside = root / "outside\\";
    ASSERT_TRUE(MakeFolders(product) && MakeFolders(outside));
    struct Case {
        std::string path;
        std::string lines; // what the interrupted run recorded of it
        bool deleted;
    };
    const Case cases[] = {
        {product + "~stowlark.tmp", "+", true},
        {product + "~stowlark12.tmp", "+", true},
        {product + "~stowlark3.tmp", "+-", false}, // renamed into place; a new file since
        {product + "~stowlark4.tmp", "", false},   // never recorded: not provably its own
        {product + "main.dat", "+", false},        // not a temporary name
        {product + "~stowlarkx.tmp", "+", false},
        {outside + "~stowlark.tmp", "+", false}, // outside the product's folders
    };
    std::string journal;
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(c.path, "content"));
        for (const char sign : c.lines)
            journal += sign + c.path + "\r\n";
    }
    ASSERT_TRUE(SetFileAttributesA(cases[0].path.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string journalPath = root / "stowlark.journal";
    ASSERT_TRUE(WriteFile(journalPath, journal + "+" + product + "~stowlark9.tmp\r\n"));
    {
        CTemporaryJournal record;
        EXPECT_EQ(2, record.Open(journalPath, {product}).temporaries);
        for (const Case& c : cases)
            EXPECT_EQ(c.deleted, !FileExists(c.path)) << c.path;
        EXPECT_EQ("", ReadFileOr(journalPath)) << "a new run starts an empty journal";

        // A copy records its temporary file from creation until it is free again.
        ASSERT_TRUE(WriteFile(root / "source", "new"));
        EXPECT_EQ(0u, CopyIntoPlace(root / "source", product + "target.dat", &record));
        EXPECT_EQ("+" + product + "~stowlark.tmp\r\n-" + product + "~stowlark.tmp\r\n",
                  ReadFileOr(journalPath));
        record.Close();
        EXPECT_FALSE(FileExists(journalPath)) << "a run that ends leaves no journal";
    }
}

// A leftover that cannot be deleted now (another program holds it) stays in
// the journal through the run's end, and a later run deletes it; so does an
// aside the journal records, until it is gone.
TEST(TemporaryJournal, WhatCannotGoNowStaysRecordedForALaterRun) {
    TempFolder root{"journal"};
    const std::string product = root / "product\\";
    ASSERT_TRUE(MakeFolders(product));
    const std::string leftover = product + "~stowlark.tmp";
    const std::string aside = product + "a.dllrename_file";
    const std::string gone = product + "b.dllrename_file";
    ASSERT_TRUE(WriteFile(leftover, "content"));
    ASSERT_TRUE(WriteFile(aside, "old"));
    const std::string journalPath = root / "stowlark.journal";
    ASSERT_TRUE(WriteFile(journalPath, "+" + leftover + "\r\n*" + aside + "\r\n*" + gone + "\r\n"));
    const std::string kept = "*" + aside + "\r\n+" + leftover + "\r\n";
    {
        const CHandle held(CreateFileA(leftover.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        CTemporaryJournal record;
        EXPECT_EQ(0, record.Open(journalPath, {product}).temporaries);
        EXPECT_EQ(kept, ReadFileOr(journalPath)) << "recorded before the run goes on";
        EXPECT_TRUE(record.IsOwnAside(aside));
        EXPECT_FALSE(record.IsOwnAside(gone));
        EXPECT_FALSE(record.ReleaseIfGone(aside));
        record.Close();
        EXPECT_EQ(kept, ReadFileOr(journalPath));
    }
    ASSERT_TRUE(DeleteFileA(aside.c_str()));
    CTemporaryJournal later;
    EXPECT_EQ(1, later.Open(journalPath, {product}).temporaries);
    EXPECT_FALSE(FileExists(leftover));
    later.Close();
    EXPECT_FALSE(FileExists(journalPath));
}

// A run stopped after it saved a list without an entry, and before it deleted
// that entry's source, leaves a file that no entry names: the journal lets the
// next run delete it. A run stopped before the save leaves the file named by
// the list it kept, a promise still, which stays; so does a recorded file
// outside the product's folders, and one held open stays recorded.
TEST(TemporaryJournal, ASupersededSourceGoesOnlyOnceNoEntryNamesIt) {
    TempFolder root{"journal"};
    const std::string update = root / "product\\update\\";
    const std::string outside = root / "outside\\";
    ASSERT_TRUE(MakeFolders(update) && MakeFolders(outside));
    struct Case {
        std::string path;
        bool listed;
        bool deleted;
    };
    const Case cases[] = {
        {update + "words.idx", false, true},
        {update + "Read Me~1", false, true},
        {update + "notes.dic", true, false},
        {outside + "words.idx", false, false},
    };
    std::string journal;
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(c.path, "an older version"));
        journal += "#" + c.path + "\r\n";
    }
    ASSERT_TRUE(SetFileAttributesA(cases[0].path.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string held = update + "held.dat";
    ASSERT_TRUE(WriteFile(held, "an older version"));
    const std::string journalPath = root / "stowlark.journal";
    ASSERT_TRUE(WriteFile(journalPath, journal + "#" + held + "\r\n"));
    const auto isListed = [&](const std::string& path) {
        for (const Case& c : cases)
            if (c.listed && c.path == path)
                return true;
        return false;
    };
    {
        const CHandle holder(CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        CTemporaryJournal record;
        const CTemporaryJournal::Leftovers deleted = record.Open(journalPath, {root / "product\\"}, isListed);
        EXPECT_EQ(2, deleted.supersededSources);
        EXPECT_EQ(0, deleted.temporaries);
        for (const Case& c : cases)
            EXPECT_EQ(c.deleted, !FileExists(c.path)) << c.path;
        record.Close();
        EXPECT_EQ("#" + held + "\r\n", ReadFileOr(journalPath));
    }
    // Without a way to tell what the list names, nothing recorded so is deleted.
    CTemporaryJournal unsure;
    EXPECT_EQ(0, unsure.Open(journalPath, {root / "product\\"}).supersededSources);
    EXPECT_TRUE(FileExists(held));
    unsure.Close();
    EXPECT_FALSE(FileExists(journalPath));
}

// A program's start is on the disk before the start and confirmed once it
// started; only a confirmed start carries over, to a repeat of the same update
// only: another manifest, or none, starts afresh, and so does a start that was
// announced and cut off before it was confirmed.
TEST(TemporaryJournal, AProgramStartCarriesOverToARepeatOfTheSameUpdateOnly) {
    TempFolder root{"journal"};
    const std::string journalPath = root / "stowlark.journal";
    const std::string update(64, 'a');
    const std::string other(64, 'b');
    {
        CTemporaryJournal first;
        first.Open(journalPath, {}, nullptr, update);
        ASSERT_TRUE(first.WillStartProgram(update, "2 tool"));
        EXPECT_EQ(">" + update + " 2 tool\r\n", ReadFileOr(journalPath)) << "before the start";
        first.ProgramStarted(update, "2 tool");
        ASSERT_TRUE(first.WillStartProgram(update, "3 missing"));
        first.ProgramNotStarted(update, "3 missing");
        ASSERT_TRUE(first.WillStartProgram(update, "4 cut off"));
        EXPECT_FALSE(first.StartedEarlier(update, "2 tool")) << "this attempt's own start";
        first.Close();
    }
    const std::string kept = ReadFileOr(journalPath);
    EXPECT_NE(std::string::npos, kept.find("!" + update + " 2 tool\r\n")) << kept;
    struct Case {
        const char* title;
        std::string digest;
        bool carried;
    };
    const Case cases[] = {{"the same update", update, true},
                          {"another update", other, false},
                          {"no manifest", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string before = ReadFileOr(journalPath);
        CTemporaryJournal repeat;
        repeat.Open(journalPath, {}, nullptr, c.digest);
        EXPECT_EQ(c.carried, repeat.StartedEarlier(c.digest, "2 tool"));
        EXPECT_FALSE(repeat.StartedEarlier(c.digest, "3 missing"));
        EXPECT_FALSE(repeat.StartedEarlier(c.digest, "4 cut off"));
        EXPECT_FALSE(repeat.StartedEarlier(c.digest, "2 other"));
        repeat.Close();
        EXPECT_EQ(c.carried, FileExists(journalPath));
        ASSERT_TRUE(WriteFile(journalPath, before));
    }
    // The update done, its starts go with it.
    CTemporaryJournal done;
    done.Open(journalPath, {}, nullptr, update);
    done.ForgetProgramStarts();
    EXPECT_FALSE(done.StartedEarlier(update, "2 tool"));
    done.Close();
    EXPECT_FALSE(FileExists(journalPath));
}

// A journal that could not be opened refuses the steps its records announce:
// no temporary file is made that no later start could prove its own, and no
// program starts that a repeat could not know started. One never opened
// records nothing and refuses nothing.
TEST(TemporaryJournal, AJournalThatCannotRecordRefusesTheStepsItWouldAnnounce) {
    TempFolder root{"journal"};
    const std::string product = root / "product\\";
    ASSERT_TRUE(MakeFolders(product));
    ASSERT_TRUE(WriteFile(root / "source", "new"));
    ASSERT_TRUE(WriteFile(product + "target.dat", "old"));
    CTemporaryJournal broken;
    broken.Open(root / "missing\\stowlark.journal", {product}, nullptr, std::string(64, 'a'));
    EXPECT_FALSE(broken.WillCreate(product + "~stowlark.tmp"));
    EXPECT_FALSE(broken.WillMoveAside(product + "target.datrename_file"));
    EXPECT_FALSE(broken.WillDeleteSuperseded({product + "old.dat"}));
    EXPECT_FALSE(broken.WillStartProgram(std::string(64, 'a'), "0 tool"));
    EXPECT_NE(0u, CopyIntoPlace(root / "source", product + "target.dat", &broken));
    EXPECT_EQ("old", ReadFileOr(product + "target.dat"));
    EXPECT_EQ(std::vector<std::string>{"target.dat"}, ListFolder(product));

    CTemporaryJournal unopened;
    EXPECT_TRUE(unopened.WillCreate(product + "~stowlark.tmp"));
    EXPECT_EQ(0u, CopyIntoPlace(root / "source", product + "target.dat", &unopened));
    EXPECT_EQ("new", ReadFileOr(product + "target.dat"));
}

} // namespace
