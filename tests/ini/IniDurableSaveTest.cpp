// The durable save: the document goes to a temporary file that replaces the file
// in one step, so the file never holds a part of a document.

#include "IniTestFiles.h"

#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using ini_test::exists;
using ini_test::read_bytes;
using ini_test::TempDir;
using ini_test::write_bytes;

struct Edit {
    const char* section;
    const char* key;
    const char* value;
};

struct SaveCase {
    const char* title;
    std::string before;
    std::vector<Edit> edits;
};

// The shapes that the in-place save is tested with, and the conflict list's own.
const SaveCase kSaveCases[] = {
    {"comments and blank lines",
     "\n\n[s]\n\n  # keep  me \t\nk=v\n   \n; c\rx\r\n[t]\nx = y\n",
     {}},
    {"empty-named section", "#top\nk=v\n[s]\n", {}},
    {"empty document", "\n  \n\t\r\nno pair here\n", {}},
    {"replace, append key and section",
     "[a]\nx=1\n#c\ny=2\n[b]\nz=3\n",
     {{"a", "x", "10"}, {"a", "new", "4"}, {"c", "k", "5"}, {"b", "z", ""}}},
    {"earlier conflict sections are kept",
     "[file0]\r\nsrc=old0\r\ndst=oldd0\r\n[file1]\r\nnote=kept\r\nsrc=old1\r\ndst=oldd1\r\n"
     "[file2]\r\nsrc=old2\r\ndst=oldd2\r\n[other]\r\nk=v\r\n",
     {{"file0", "src", "C:\\u\\a.dll"},
      {"file0", "dst", "C:\\p\\a.dll"},
      {"file1", "src", "C:\\u\\b.dll"},
      {"file1", "dst", "C:\\p\\b.dll"}}},
};

struct DurableSave : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("conf.ini");
    std::string temporary = ox_inifile::temporary_path_for(path);

    // Loads `before`, applies the edits and saves once; the file's bytes after.
    std::string Save(const SaveCase& c, bool durable) {
        EXPECT_TRUE(write_bytes(path, c.before));
        {
            ox_inifile file(path.c_str(), true);
            file.set_durable(durable);
            for (const Edit& edit : c.edits)
                file.set_value(edit.section, edit.key, edit.value);
            EXPECT_TRUE(file.save());
        }
        return read_bytes(path);
    }
};

TEST_F(DurableSave, WritesWhatTheInPlaceSaveWritesAndLeavesNoTemporary) {
    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.title);
        const std::string inPlace = Save(c, false);
        EXPECT_EQ(Save(c, true), inPlace);
        EXPECT_FALSE(exists(temporary));
    }
}

TEST_F(DurableSave, KeepsTheSectionsOfEarlierRuns) {
    ASSERT_TRUE(write_bytes(path, "[file0]\r\nsrc=a\r\ndst=b\r\n[file1]\r\nsrc=c\r\ndst=d\r\n"));
    {
        ox_inifile file(path.c_str(), true);
        file.set_durable(true);
        ox_ini_configure ini(&file);
        EXPECT_TRUE(ini.set("file0/src", "x"));
        EXPECT_TRUE(ini.set("file0/dst", "y"));
        EXPECT_TRUE(file.save());
    }
    ox_inifile again(path.c_str(), true);
    ox_ini_configure ini(&again);
    std::vector<std::string> names;
    EXPECT_EQ(ini.get_sections(names), 2);
    EXPECT_EQ(ini.get("file0/src"), "x");
    EXPECT_EQ(ini.get("file1/src"), "c");
    EXPECT_EQ(ini.get("file1/dst"), "d");
}

// A second name of the file, made before the save, still names the old file
// afterwards when the save replaced it, and shows the new content when the save
// wrote into it.
TEST_F(DurableSave, ReplacesTheFileWhereTheInPlaceSaveRewritesIt) {
    const std::string link = dir.file("second-name.ini");
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "in place");
        std::error_code error;
        std::filesystem::remove(link, error);
        ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
        std::filesystem::create_hard_link(path, link, error);
        ASSERT_FALSE(error) << error.message();
        {
            ox_inifile file(path.c_str(), true);
            file.set_durable(durable);
            file.set_value("a", "x", "2");
            EXPECT_TRUE(file.save());
        }
        EXPECT_EQ(read_bytes(path), "[a]\r\nx=2\r\n");
        EXPECT_EQ(read_bytes(link), durable ? "[a]\nx=1\n" : "[a]\r\nx=2\r\n");
    }
}

// What the file and its temporary name hold each time a line is written.
struct Observation {
    std::string file;
    bool temporaryExists;
};
std::string g_observedPath;
std::vector<Observation> g_observations;

bool ObserveWhileWriting(const std::string& line, std::string& output) {
    g_observations.push_back(
        {read_bytes(g_observedPath), exists(ox_inifile::temporary_path_for(g_observedPath))});
    output = line;
    return true;
}

TEST_F(DurableSave, FileHoldsTheOldContentWholeUntilTheNewOneReplacesIt) {
    const std::string old = "[keep]\r\na=1\r\n[file0]\r\nsrc=s\r\ndst=d\r\n";
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "in place");
        ASSERT_TRUE(write_bytes(path, old));
        g_observedPath = path;
        g_observations.clear();
        {
            ox_inifile file(path.c_str(), true);
            file.set_durable(durable);
            file.set_value("file1", "src", "t");
            file.set_write_filter(ObserveWhileWriting);
            EXPECT_TRUE(file.save());
        }
        ASSERT_EQ(g_observations.size(), 7u);
        bool allOld = true;
        for (const Observation& seen : g_observations) {
            allOld = allOld && seen.file == old;
            EXPECT_EQ(seen.temporaryExists, durable);
        }
        // The in-place save shows that the observer does see a file being
        // rewritten.
        EXPECT_EQ(allOld, durable);
        EXPECT_EQ(read_bytes(path), old + "[file1]\r\nsrc=t\r\n");
    }
}

TEST_F(DurableSave, LeftoverTemporaryIsNeverReadAndIsReplaced) {
    ASSERT_TRUE(write_bytes(path, "[file0]\r\nsrc=a\r\ndst=b\r\n"));
    ASSERT_TRUE(write_bytes(temporary, "[file0]\r\nsrc=half writ"));
    {
        ox_inifile file(path.c_str(), true);
        file.set_durable(true);
        EXPECT_EQ(file.get_value("file0", "src", "-"), "a");
        file.set_value("file1", "src", "c");
        EXPECT_TRUE(file.save());
    }
    EXPECT_EQ(read_bytes(path), "[file0]\r\nsrc=a\r\ndst=b\r\n[file1]\r\nsrc=c\r\n");
    EXPECT_FALSE(exists(temporary));
}

TEST_F(DurableSave, NoTemporaryFileMeansNoSaveAndTheFileUntouched) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
    // A folder with an entry stands where the temporary file must go.
    std::filesystem::create_directory(temporary);
    ASSERT_TRUE(write_bytes(temporary + "/entry", "x"));
    ox_inifile file(path.c_str(), true);
    file.set_durable(true);
    file.set_value("a", "x", "2");
    EXPECT_FALSE(file.save());
    EXPECT_EQ(read_bytes(path), "[a]\nx=1\n");
    EXPECT_TRUE(exists(temporary + "/entry"));

    std::filesystem::remove_all(temporary);
    EXPECT_TRUE(file.save());
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=2\r\n");
}

// Windows refuses to replace a file that another program holds open (the C
// library opens without delete sharing): after a bounded wait the document is
// written over the file in place, which the holder allows by sharing writing.
// Other systems replace the file under the reader, who keeps the old one. A
// second name made before the save tells the two apart.
TEST_F(DurableSave, FileHeldOpenWithWriteSharingIsWrittenInPlace) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
    const std::string link = dir.file("second-name.ini");
    std::error_code error;
    std::filesystem::create_hard_link(path, link, error);
    ASSERT_FALSE(error) << error.message();
    std::FILE* holder = std::fopen(path.c_str(), "rb");
    ASSERT_NE(holder, nullptr);
    ox_inifile file(path.c_str(), true);
    file.set_durable(true);
    file.set_value("a", "x", "2");
    EXPECT_TRUE(file.save());
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=2\r\n");
    EXPECT_FALSE(exists(temporary));
    EXPECT_FALSE(exists(ox_inifile::pending_path_for(path)));
    char held[16] = {};
    const std::size_t read = std::fread(held, 1, sizeof held - 1, holder);
    std::fclose(holder);
#ifdef _WIN32
    const std::string seenByTheHolder = "[a]\r\nx=2\r\n";
#else
    const std::string seenByTheHolder = "[a]\nx=1\n";
#endif
    EXPECT_EQ(read_bytes(link), seenByTheHolder);
    EXPECT_EQ(std::string(held, read), seenByTheHolder);

    EXPECT_TRUE(file.is_open());
    file.set_value("a", "y", "3");
    EXPECT_TRUE(file.save());
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=2\r\ny=3\r\n");
    EXPECT_EQ(read_bytes(link), seenByTheHolder) << "replaced once the holder let go";
}

#ifdef _WIN32
// A holder that shares no writing keeps the file from being rewritten: the save
// fails and changes nothing. What the file says is read all the same.
TEST_F(DurableSave, FileHeldWithoutWriteSharingIsReadButNotSaved) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    {
        ox_inifile file(path.c_str(), true);
        EXPECT_EQ(file.get_value("a", "x", "-"), "1");
        EXPECT_FALSE(file.is_open());
        file.set_durable(true);
        file.set_value("a", "x", "2");
        EXPECT_FALSE(file.save());
    }
    CloseHandle(holder);
    EXPECT_EQ(read_bytes(path), "[a]\nx=1\n");
    EXPECT_FALSE(exists(temporary));
}

// A holder that lets go while the save waits: the file is replaced, not
// rewritten, so a second name made before keeps the old content.
TEST_F(DurableSave, FileLetGoDuringTheWaitIsReplaced) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
    const std::string link = dir.file("second-name.ini");
    std::error_code error;
    std::filesystem::create_hard_link(path, link, error);
    ASSERT_FALSE(error) << error.message();
    ox_inifile file(path.c_str(), true);
    file.set_durable(true);
    file.set_value("a", "x", "2");
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CloseHandle(holder);
    });
    EXPECT_TRUE(file.save());
    release.join();
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=2\r\n");
    EXPECT_EQ(read_bytes(link), "[a]\nx=1\n");
    EXPECT_FALSE(exists(temporary));
}
#endif

TEST_F(DurableSave, UnopenableFileGivesNoSaveAndNoTemporary) {
    const std::string unreachable = dir.file("missing-folder/x.ini");
    ox_inifile file(unreachable.c_str(), true);
    file.set_durable(true);
    file.set_value("s", "k", "v");
    EXPECT_FALSE(file.save());
    EXPECT_FALSE(exists(dir.file("missing-folder")));
}

// The object holds the file again after each durable save (it must let go of it
// for the rename), so saves of either kind keep working.
TEST_F(DurableSave, ObjectKeepsItsFileAcrossSaves) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
    ox_inifile file(path.c_str(), true);
    file.set_durable(true);
    EXPECT_TRUE(file.save());
    EXPECT_TRUE(file.is_open());
    std::size_t length = 1;
    EXPECT_EQ(file.read_line(length), nullptr) << "positioned at the end, as after any save";
    EXPECT_EQ(length, 0u);

    file.set_value("a", "y", "2");
    EXPECT_TRUE(file.save());
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=1\r\ny=2\r\n");

    file.set_durable(false);
    file.set_value("a", "x", "");
    EXPECT_TRUE(file.save());
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=\r\ny=2\r\n");
    EXPECT_FALSE(exists(temporary));
}

enum class Holder { None, SharingWriting, SharingNoWriting };

struct PendingCase {
    const char* title;
    bool fileThere;
    Holder holder;
    bool finished; // the file holds the pending document afterwards
};

// What a save stopped in the middle of its write in place leaves: the file
// with the new document's start over the old one's end, and the whole new
// document under the pending name.
const PendingCase kPendingCases[] = {
    {"nothing holds the file", true, Holder::None, true},
    {"a holder shares writing", true, Holder::SharingWriting, true},
#ifdef _WIN32
    {"a holder shares no writing", true, Holder::SharingNoWriting, false},
#endif
    {"the file was deleted since", false, Holder::None, false},
};

TEST_F(DurableSave, OpeningFinishesASaveStoppedWhileItWroteInPlace) {
    const std::string pending = ox_inifile::pending_path_for(path);
    const std::string whole = "[file0]\r\nsrc=new source\r\ndst=new target\r\n";
    const std::string mixed = "[file0]\r\nsrc=new sou\r\ndst=old target\r\n[file1]\r\nsrc=x\r\n";
    for (const PendingCase& c : kPendingCases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove(path);
        if (c.fileThere)
            ASSERT_TRUE(write_bytes(path, mixed));
        ASSERT_TRUE(write_bytes(pending, whole));
#ifdef _WIN32
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.holder != Holder::None) {
            const DWORD sharing =
                FILE_SHARE_READ | (c.holder == Holder::SharingWriting ? FILE_SHARE_WRITE : 0);
            holder = CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
#endif
        {
            ox_inifile file(path.c_str(), true);
            const std::string expected = c.fileThere ? "new source" : "-";
            EXPECT_EQ(file.get_value("file0", "src", "-"), expected);
            EXPECT_EQ(file.get_value("file0", "dst", "-"), c.fileThere ? "new target" : "-");
            EXPECT_EQ(file.get_value("file1", "src", "-"), "-") << "the old end is no entry";
        }
        if (c.fileThere)
            EXPECT_EQ(read_bytes(path), c.finished ? whole : mixed);
        else
            EXPECT_EQ(read_bytes(path), "") << "the deleted file's pending document came back";
        EXPECT_EQ(exists(pending), c.fileThere && !c.finished);
#ifdef _WIN32
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        if (c.fileThere && !c.finished) {
            // The document was read from the pending name; once the holder
            // has let go, the next open finishes the save.
            ox_inifile again(path.c_str(), true);
            EXPECT_EQ(again.get_value("file0", "src", "-"), "new source");
            EXPECT_EQ(read_bytes(path), whole);
            EXPECT_FALSE(exists(pending));
        }
#endif
    }
}

} // namespace
