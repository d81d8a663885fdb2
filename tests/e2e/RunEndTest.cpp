// The end of whole runs: the conflict list is saved before the manifest goes, a
// list that cannot be saved keeps the update for the next start, and what the
// list promised is kept, moved or superseded, never lost.
#include "tests/e2e/WholeRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e_testing;

namespace {

// The run's log lines so far.
std::string LogOf(const std::string& logPath) {
    return ReadFileOr(logPath, "");
}

class RunEnd : public WholeRun {
protected:
    // One package that installs, one whose copy fails (its folder is missing),
    // and one whose member has the name of the earlier entry's source.
    void AddInstalledAndConflicting(Product& product) {
        ASSERT_TRUE(WriteFile(product.folder + "readme.txt", "old readme"));
        product.AddCabinet("a-readme", "readme-2", 0, "", "readme.txt", "readme.txt", "new readme");
        product.AddCabinet("b-font", "font-9", 1, "fonts\\", "serif.font", "serif.font", "glyphs");
        product.AddCabinet("c-other", "other-1", 0, "", "other.dat", "earlier.dat", "other");
    }
    std::string FontTarget(const Product& product) const {
        return product.folder + "Plugin\\VAZara08\\DICTS\\fonts\\serif.font";
    }
    std::string EarlierEntry(const Product& product) const {
        return "[file0]\r\nsrc=" + product.Update("earlier.dat") + "\r\ndst=" + product.folder +
               "earlier-target.dat\r\n";
    }
    // The list after a run of AddInstalledAndConflicting over EarlierEntry: the
    // earlier entry moved to the next free number.
    std::string SavedList(const Product& product) const {
        return "[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + FontTarget(product) +
               "\r\n[file1]\r\nsrc=" + product.Update("earlier.dat") +
               "\r\ndst=" + product.folder + "earlier-target.dat\r\n";
    }
    CarriedContent Carried(const Product& product) const {
        return {{FontTarget(product), "glyphs"},
                {product.folder + "earlier-target.dat", "earlier promise"}};
    }
    // What the main program's next start does once the earlier run has ended:
    // it leaves the start marker and starts the updater again.
    void StartAgain(const Product& product) {
        ASSERT_TRUE(WaitUntil([&] { return !ProgramRuns(product.folder + "vantle.exe"); }, 30000));
        DeleteFileA((product.folder + "vantle.log").c_str());
        DeleteFileA((product.folder + "register.ran").c_str());
        ASSERT_TRUE(WriteFile(product.folder + "direct.go", ""));
        EXPECT_EQ(0, RunProgram(product.folder + "Stowlark.exe", "update", 120000));
    }
    void LayOutEarlierList(const Product& product) {
        ASSERT_TRUE(WriteFile(product.Update("earlier.dat"), "earlier promise"));
        ASSERT_TRUE(WriteFile(conflictList, EarlierEntry(product)));
    }
};

// Sync clients and scanners hold files of the roaming profile open, sharing
// reading and writing: the list is written in place then, and the run commits.
TEST_F(RunEnd, ListHeldOpenWithWriteSharingIsSavedAndTheRunCommits) {
    Product product(temp.Path());
    AddInstalledAndConflicting(product);
    LayOutEarlierList(product);
    {
        CHandle held(CreateFileA(conflictList.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(0, Run(product));
    }
    ExpectRunEnded(product);
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ(SavedList(product), ReadFileOr(conflictList));
    EXPECT_TRUE(ConflictListIsSound(product.folder, Carried(product)));
    EXPECT_NE(std::string::npos, LogOf(logPath).find("conflicts written: 1")) << LogOf(logPath);
}

// A list that cannot be saved keeps the manifest and the cabinets, and says so;
// the next start repeats the update, which installs again what is in place
// already and saves the list.
struct UnsavableCase {
    const char* title;
    bool holdWithoutWriteSharing; // else a folder stands where the save's temporary goes
};

TEST_F(RunEnd, ListThatCannotBeSavedKeepsTheUpdateAndTheNextStartRepeatsIt) {
    const UnsavableCase cases[] = {
        {"held open without write sharing", true},
        {"no temporary file possible", false},
    };
    for (const UnsavableCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempFolder folder{"unsaved"};
        Product product(folder.Path());
        AddInstalledAndConflicting(product);
        LayOutEarlierList(product);
        const std::string temporary = conflictList + ".tmp";
        {
            CHandle held;
            if (c.holdWithoutWriteSharing)
                held.Attach(CreateFileA(conflictList.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            else
                ASSERT_TRUE(MakeFolders(temporary + "\\entry"));
            ASSERT_TRUE(WriteFile(manifestPath, product.manifest));
            EXPECT_EQ(0, RunProgram(product.folder + "Stowlark.exe", "update", 120000));
        }
        RemoveTree(temporary);
        EXPECT_TRUE(ConflictListIsSound(product.folder));
        EXPECT_TRUE(PathExists(manifestPath)) << "the update is kept";
        EXPECT_TRUE(PathExists(product.Update("readme-2.cab")));
        EXPECT_TRUE(PathExists(product.Update("font-9.cab")));
        EXPECT_EQ(EarlierEntry(product), ReadFileOr(conflictList));
        EXPECT_EQ("earlier promise", ReadFileOr(product.Update("earlier.dat")))
            << "the listed source never left the name the list gives it";
        EXPECT_FALSE(PathExists(product.Update("earlier.dat~1")));
        EXPECT_EQ("other", ReadFileOr(product.folder + "other.dat"));
        EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_NE(std::string::npos, LogOf(logPath).find("conflict list not saved, 1 conflicts: "
                                                         "the manifest and the cabinets are kept"))
            << LogOf(logPath);

        // The main program's next start.
        ASSERT_NO_FATAL_FAILURE(StartAgain(product));
        ExpectRunEnded(product);
        EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
        EXPECT_FALSE(PathExists(product.folder + "readme.txtrename_file"));
        EXPECT_EQ(SavedList(product), ReadFileOr(conflictList));
        EXPECT_TRUE(ConflictListIsSound(product.folder, Carried(product)));
        EXPECT_EQ((std::vector<std::string>{"earlier.dat", "serif.font"}),
                  ListFolder(product.folder + "update"));
        RemoveRunFiles();
    }
}

// A run stopped after it saved its list and before it deleted the sources of
// the entries it superseded leaves files that no entry names; its journal
// records them, and the next run deletes them before anything else, while the
// source of an entry that the list still names stays, whatever the journal
// says of it (a run stopped before its save).
TEST_F(RunEnd, SourcesThatAStoppedRunSupersededGoAtTheNextStart) {
    Product product(temp.Path());
    AddInstalledAndConflicting(product);
    LayOutEarlierList(product);
    const std::string orphan = product.Update("superseded.dat");
    ASSERT_TRUE(WriteFile(orphan, "older than what is installed"));
    const std::string journal = configFolder + "stowlark.journal";
    ASSERT_TRUE(WriteFile(journal, "#" + orphan + "\r\n#" + product.Update("earlier.dat") + "\r\n"));
    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_FALSE(PathExists(orphan));
    EXPECT_FALSE(PathExists(journal));
    EXPECT_EQ(SavedList(product), ReadFileOr(conflictList));
    EXPECT_TRUE(ConflictListIsSound(product.folder, Carried(product)));
    EXPECT_NE(std::string::npos,
              LogOf(logPath).find("sources of superseded entries deleted after an interrupted "
                                  "run: 1"))
        << LogOf(logPath);
}

// The short alias that the system gives the file's long name.
std::string ShortAliasOf(const std::string& path) {
    char alias[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), alias, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const std::string full = alias;
    return full.substr(full.find_last_of('\\') + 1);
}

// An earlier entry whose destination the run installs goes with its source; a
// member named by the short alias of a listed source is written beside that
// source instead of into it; an earlier entry in the run's first section moves
// to the first free number, one that a superseded entry left, and the entry
// above the other number left moves down to it.
TEST_F(RunEnd, EarlierPromisesAreKeptMovedOrSuperseded) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    const std::string listedName = "Listed Long Name.dat";
    ASSERT_TRUE(WriteFile(product.Update(listedName), "earlier promise"));
    ASSERT_TRUE(WriteFile(product.Update("stale.dat"), "older than what is installed"));
    ASSERT_TRUE(WriteFile(product.Update("stale-b.dat"), "older than the alias's"));
    ASSERT_TRUE(WriteFile(product.Update("tail.dat"), "the last promise"));
    ASSERT_TRUE(
        WriteFile(conflictList,
                  "[file0]\r\nsrc=" + product.Update(listedName) + "\r\ndst=" + q +
                      "listed-target.dat\r\n[file1]\r\nsrc=" + product.Update("stale.dat") +
                      "\r\ndst=" + q + "x.dat\r\n[file2]\r\nsrc=" + product.Update("stale-b.dat") +
                      "\r\ndst=" + q + "b.dat\r\n[file3]\r\nsrc=" + product.Update("tail.dat") +
                      "\r\ndst=" + q + "tail-target.dat\r\n"));
    const std::string alias = ShortAliasOf(product.Update(listedName));
    ASSERT_FALSE(alias.empty());
    ASSERT_NE(listedName, alias);
    product.AddCabinet("a-alias", "alias-1", 0, "", "b.dat", alias, "carried under the alias");
    product.AddCabinet("b-x", "x-1", 0, "", "x.dat", "x.dat", "newest x");
    product.AddCabinet("c-font", "font-9", 1, "fonts\\", "serif.font", "serif.font", "glyphs");

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("carried under the alias", ReadFileOr(q + "b.dat"));
    EXPECT_EQ("newest x", ReadFileOr(q + "x.dat"));
    const std::string font = q + "Plugin\\VAZara08\\DICTS\\fonts\\serif.font";
    EXPECT_EQ("[file0]\r\nsrc=" + product.Update("serif.font") + "\r\ndst=" + font +
                  "\r\n[file2]\r\nsrc=" + product.Update("tail.dat") + "\r\ndst=" + q +
                  "tail-target.dat\r\n[file1]\r\nsrc=" + product.Update(listedName) +
                  "\r\ndst=" + q + "listed-target.dat\r\n",
              ReadFileOr(conflictList));
    EXPECT_TRUE(ConflictListIsSound(q, {{font, "glyphs"},
                                        {q + "listed-target.dat", "earlier promise"},
                                        {q + "tail-target.dat", "the last promise"}}));
    EXPECT_EQ((std::vector<std::string>{listedName, "serif.font", "tail.dat"}),
              ListFolder(q + "update"));
}

// A list that cannot be written when the run starts (another program holds it
// without write sharing for the whole run, or it is read-only) cannot be
// brought up to date: the package whose target an entry names waits, so the
// entry never puts its older source back over a newer file, and the rest is
// applied. The next start, with the list free, applies again what is left,
// passes over the program that already started, and commits.
struct WaitingListCase {
    const char* title;
    bool hold;     // else read-only
    DWORD sharing; // of the hold
    // Held without read sharing too: the run cannot tell what the list names,
    // and every file package waits.
    bool unreadable;
};

TEST_F(RunEnd, ListThatCannotBeWrittenAtTheStartKeepsWhatItNamesAndTheRepeatDoesTheRest) {
    const WaitingListCase cases[] = {
        {"held open without write sharing", true, FILE_SHARE_READ, false},
        {"held open without any sharing", true, 0, true},
        {"read-only", false, 0, false},
    };
    for (const WaitingListCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempFolder folder{"waiting"};
        Product product(folder.Path());
        const std::string readme = product.folder + "docs\\readme.txt";
        ASSERT_TRUE(MakeFolders(product.folder + "docs"));
        ASSERT_TRUE(WriteFile(readme, "readme 1"));
        ASSERT_TRUE(WriteFile(product.Update("old0.dat"), "readme 0"));
        const std::string entry =
            "[file0]\r\nsrc=" + product.Update("old0.dat") + "\r\ndst=" + readme + "\r\n";
        ASSERT_TRUE(WriteFile(conflictList, entry));
        product.AddCabinet("a-readme", "readme-2", 0, "docs\\", "readme.txt", "readme.txt",
                           "readme 2");
        product.AddProgram("b-tool", "tool-1", "RecordingProgram.exe");
        product.AddCabinet("c-other", "other-2", 0, "", "other.dat", "other.dat", "other 2");
        const CarriedContent installed{{readme, "readme 2"},
                                       {product.folder + "other.dat", "other 2"}};
        {
            CHandle held;
            if (c.hold)
                held.Attach(CreateFileA(conflictList.c_str(), GENERIC_READ, c.sharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            else
                ASSERT_TRUE(SetFileAttributesA(conflictList.c_str(), FILE_ATTRIBUTE_READONLY));
            ASSERT_TRUE(!c.hold || held);
            ASSERT_TRUE(WriteFile(manifestPath, product.manifest));
            EXPECT_EQ(0, RunProgram(product.folder + "Stowlark.exe", "update", 120000));
        }
        EXPECT_TRUE(ConflictListIsSound(product.folder));
        SetFileAttributesA(conflictList.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(NoEntryUndoesAnInstall(installed));
        EXPECT_EQ("readme 1", ReadFileOr(readme)) << "the entry names it: it waits";
        EXPECT_EQ(c.unreadable ? "<missing>" : "other 2", ReadFileOr(product.folder + "other.dat"));
        EXPECT_EQ("\n", ReadFileOr(product.Update("tool-1.log")));
        EXPECT_EQ(entry, ReadFileOr(conflictList));
        EXPECT_TRUE(PathExists(manifestPath)) << "the update is kept";
        EXPECT_TRUE(PathExists(product.Update("readme-2.cab")));
        const std::string kept = c.unreadable ? "kept the conflict list cannot be read or saved now"
                                              : "kept the conflict list names " + Logged(readme);
        EXPECT_NE(std::string::npos,
                  LogOf(logPath).find("package [a-readme] type 0 version readme-2: " + kept))
            << LogOf(logPath);

        // The main program's next start, with the list free.
        ASSERT_NO_FATAL_FAILURE(StartAgain(product));
        EXPECT_TRUE(NoEntryUndoesAnInstall(installed));
        ExpectRunEnded(product);
        EXPECT_EQ("readme 2", ReadFileOr(readme));
        EXPECT_EQ("\n", ReadFileOr(product.Update("tool-1.log"))) << "one start in all";
        EXPECT_TRUE(ReadConflictList().empty()) << ReadFileOr(conflictList);
        EXPECT_FALSE(PathExists(product.Update("old0.dat")));
        EXPECT_NE(std::string::npos,
                  LogOf(logPath).find("package [b-tool] type 3 version tool-1: passed over "
                                      "started by an earlier attempt of this update"))
            << LogOf(logPath);
        EXPECT_FALSE(PathExists(configFolder + "stowlark.journal"));
        RemoveRunFiles();
    }
}

} // namespace
