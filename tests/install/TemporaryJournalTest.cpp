// The record of the copies' temporary files, and what a later run clears by it.
#include "install/CopyIntoPlace.h"
#include "install/TemporaryJournal.h"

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
        EXPECT_EQ(2, record.Open(journalPath, {product}));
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

} // namespace
