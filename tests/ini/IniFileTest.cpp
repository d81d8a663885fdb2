// The INI file: opening and creating, the chunked line reader, loading, and the
// write-back.

#include "IniTestFiles.h"

#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "ini/ox_mem_simple_allocator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using ini_test::bytes;
using ini_test::exists;
using ini_test::read_bytes;
using ini_test::TempDir;
using ini_test::write_bytes;

// Seed picks the first letter and the alphabet repeats from there: pattern(4, 25) is "zabc".
// Neighbouring lines made with different seeds thus start differently, so a line returned twice or
// joined wrongly cannot pass for another. The text holds only lower-case letters, so nothing in it
// can end a line or split a pair.
std::string pattern(std::size_t length, char seed) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + (seed + i) % 26);
    return text;
}

// --- the line reader -------------------------------------------------------

TEST(ReadLine, LinesAroundTheChunkBoundariesComeWhole) {
    // The lengths follow from a chunk of 127 bytes: 126 letters and an LF fill one, 253 and an LF
    // make 254, which fills two, and the lengths one higher push the LF alone into the next chunk.
    const std::vector<std::string> lines = {
        pattern(126, 0) + "\n", // ends exactly at the end of the first chunk
        pattern(127, 1) + "\n", // its LF is the only byte of the second chunk
        pattern(128, 2) + "\n",
        pattern(253, 3) + "\n", // two full chunks, the second ending with LF
        pattern(254, 4) + "\n",
        pattern(5000, 5) + "\n", // several growths of the buffer
        bytes("a\0b\r\n"),
        "\n",
        pattern(300, 6), // the last line has no LF
    };
    std::string text;
    for (const auto& line : lines)
        text += line;
    TempDir dir;
    const std::string path = dir.file("lines.ini");
    ASSERT_TRUE(write_bytes(path, text));

    // With false the constructor loads nothing, so read_line starts at the first line of the file.
    ox_inifile file(path.c_str(), false);
    for (const auto& expected : lines) {
        std::size_t length = 0;
        const char* line = file.read_line(length);
        // Fatal checks come first, because the comparisons below read through the pointer for as
        // many bytes as length says.
        ASSERT_NE(line, nullptr) << expected.size();
        ASSERT_EQ(length, expected.size());
        // Compared by length and not as a C string: the line with a NUL inside would otherwise
        // match on its "a" alone.
        EXPECT_EQ(std::string(line, length), expected);
        // The terminator stands after the counted bytes and is not part of length. Code that
        // treats the line as a C string, such as a read filter calling strchr, depends on it.
        EXPECT_EQ(line[length], '\0');
    }
    // Starts at a value other than zero, so the zero checked below must have been written by the
    // call.
    std::size_t length = 99;
    EXPECT_EQ(file.read_line(length), nullptr);
    EXPECT_EQ(length, 0u);
}

// The length of 5 counts both CR and LF: the reader hands the line end over with the line, and
// stripping it is a later step.
TEST(ReadLine, CrLfAtTheEndYieldsNoExtraLine) {
    TempDir dir;
    const std::string path = dir.file("crlf.ini");
    ASSERT_TRUE(write_bytes(path, "a=1\r\n"));
    ox_inifile file(path.c_str(), false);
    std::size_t length = 0;
    ASSERT_NE(file.read_line(length), nullptr);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(file.read_line(length), nullptr);
}

// No bytes and no open file look the same to the caller: a null line, which ends a reading loop
// without an error case of its own.
TEST(ReadLine, EmptyFileAndClosedFileGiveNull) {
    TempDir dir;
    const std::string path = dir.file("empty.ini");
    ASSERT_TRUE(write_bytes(path, ""));
    std::size_t length = 7;
    ox_inifile empty(path.c_str(), false);
    EXPECT_EQ(empty.read_line(length), nullptr);
    EXPECT_EQ(length, 0u);
    ox_inifile closed(nullptr, false);
    EXPECT_EQ(closed.read_line(length), nullptr);
}

TEST(Load, LongValuesAcrossChunksAreStoredWhole) {
    TempDir dir;
    const std::string path = dir.file("long.ini");
    const std::string v126 = pattern(126 - 2, 0); // "k=" + value = 126 bytes, then LF
    const std::string v127 = pattern(127 - 2, 1);
    const std::string v128 = pattern(128 - 2, 2);
    const std::string big = pattern(7000, 3);
    // The last value ends at the end of the file and not with an LF, so a long line is also tried
    // without its end mark.
    ASSERT_TRUE(write_bytes(path, "[s]\nk=" + v126 + "\nl=" + v127 + "\nm=" + v128 + "\nn=" + big +
                                      "\no=" + big));
    ox_inifile file(path.c_str(), true);
    ox_ini_configure ini(&file);
    EXPECT_EQ(ini.get("s/k"), v126);
    EXPECT_EQ(ini.get("s/l"), v127);
    EXPECT_EQ(ini.get("s/m"), v128);
    EXPECT_EQ(ini.get("s/n"), big);
    EXPECT_EQ(ini.get("s/o"), big);
}

// The reader returns the line past the NUL, but the parser takes it as a C string and stops there.
// The next line begins after the LF, so x=y is not affected.
TEST(Load, NulInsideALineHidesOnlyTheRestOfThatLine) {
    TempDir dir;
    const std::string path = dir.file("embedded-nul.ini");
    ASSERT_TRUE(write_bytes(path, bytes("[s]\na=b\0c=d\nx=y\n")));
    ox_inifile file(path.c_str(), true);
    ox_ini_configure ini(&file);
    EXPECT_EQ(ini.get("s/a"), "b");
    // Here get has no fallback to return, so a key that does not exist shows as an empty string.
    EXPECT_EQ(ini.get("s/c"), "");
    EXPECT_EQ(ini.get("s/x"), "y");
}

// Every CR and LF at the end of the line is stripped, not just one pair: "b\rc\r\r\n" gives
// "b\rc". The "-" fallback tells a missing key or section from one with an empty value.
TEST(Load, CrInsideAValueIsKept) {
    TempDir dir;
    const std::string path = dir.file("cr.ini");
    ASSERT_TRUE(write_bytes(path, "[s]\r\na=b\rc\r\r\n"));
    ox_inifile file(path.c_str(), true);
    EXPECT_EQ(file.get_value("s", "a", "-"), "b\rc");
    EXPECT_EQ(file.get_value("s", "missing", "-"), "-");
    EXPECT_EQ(file.get_value("t", "a", "-"), "-");
}

// --- opening ----------------------------------------------------------------

TEST(Open, MissingFileIsCreatedEmptyWithoutSave) {
    TempDir dir;
    const std::string path = dir.file("new.ini");
    ASSERT_FALSE(exists(path));
    {
        // The object is gone before the file is examined, so a write made on destruction would
        // show too.
        ox_inifile file(path.c_str(), true);
        EXPECT_TRUE(file.is_open());
    }
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(read_bytes(path), "");
}

TEST(Open, FileThatIsOnlyReadStaysByteForByte) {
    TempDir dir;
    const std::string path = dir.file("keep.ini");
    // Blank lines, bare LFs, the bytes behind a NUL and a last line without LF are all things a
    // save would change, so a write-back nobody asked for could not go unnoticed.
    const std::string text =
        bytes("\xEF\xBB\xBF[a]\n\n x = 1 \n#c\n[b]\r\nk=v\0tail\n\n") + "y=" + pattern(400, 1);
    ASSERT_TRUE(write_bytes(path, text));
    {
        ox_inifile file(path.c_str(), true);
        ox_ini_configure ini(&file);
        std::vector<std::string> names;
        EXPECT_EQ(ini.get_sections(names), 2);
        EXPECT_EQ(ini.get("b/k"), "v");
        // A change that is never saved does not reach the disk either.
        EXPECT_TRUE(ini.set("b/k", "changed"));
    }
    EXPECT_EQ(read_bytes(path), text);
}

TEST(Open, UnopenableFileGivesAnEmptyDocumentAndNoSave) {
    TempDir dir;
    const std::string path = dir.file("missing-folder/x.ini");
    const char* const paths[] = {path.c_str(), "", nullptr};
    // Without a file the document still works in memory: values can be set and read back, and only
    // save reports the failure.
    for (const char* p : paths) {
        ox_inifile file(p, true);
        EXPECT_FALSE(file.is_open());
        file.set_value("s", "k", "v");
        EXPECT_EQ(file.get_value("s", "k", "-"), "v");
        EXPECT_FALSE(file.save());
    }
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(dir.file("missing-folder")));
}

// --- write-back -------------------------------------------------------------

struct SaveFixture : ::testing::Test {
    // Must stay above path, since members are initialised in the order of their declaration and
    // path is built from dir.
    TempDir dir;
    std::string path = dir.file("conf.ini");

    // Uses EXPECT and not ASSERT because a fatal check returns without a value, which a function
    // returning a string does not allow. The object is destroyed before the bytes are read back.
    std::string load_and_save(const std::string& text) {
        EXPECT_TRUE(write_bytes(path, text));
        {
            ox_inifile file(path.c_str(), true);
            EXPECT_TRUE(file.save());
        }
        return read_bytes(path);
    }
};

TEST_F(SaveFixture, BlankLinesGoCommentsStayCrLfEverywhere) {
    // "dropped line" has neither an equals sign nor a comment mark, so it does not survive the
    // load. The blanks in "x = y" do, because they stay part of the key and the value: the value
    // is " y".
    const std::string text = "\n\n[s]\n\n  # keep  me \t\nk=v\n   \n; c\rx\r\n[t]\nx = y\n"
                             "dropped line\n// slashes\n";
    EXPECT_EQ(load_and_save(text), "[s]\r\n  # keep  me \t\r\nk=v\r\n; c\rx\r\n[t]\r\nx = y\r\n"
                                   "// slashes\r\n");
}

TEST_F(SaveFixture, EmptyNamedSectionIsWrittenAsEmptyBrackets) {
    // Lines ahead of the first header belong to a section whose name is empty. Its header is
    // written out, so the saved file has one line more than these pairs had before.
    EXPECT_EQ(load_and_save("#top\nk=v\n[s]\n"), "[]\r\n#top\r\nk=v\r\n[s]\r\n");
}

TEST_F(SaveFixture, EmptyDocumentGivesAnEmptyFile) {
    // A single slash starts no comment and an unclosed bracket starts no section. As nothing is
    // stored, no "[]" header is written either.
    EXPECT_EQ(load_and_save("\n  \n\t\r\nno pair here\n/x\n[open\n"), "");
    EXPECT_EQ(load_and_save(""), "");
}

TEST_F(SaveFixture, SetValueReplacesInPlaceAppendsKeyAndSection) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n#c\ny=2\n[b]\nz=3\n"));
    {
        ox_inifile file(path.c_str(), true);
        file.set_value("a", "x", "10");
        // A new key goes behind the last pair of its section, here after y=2, and a new section
        // goes behind the last section.
        file.set_value("a", "new", "4");
        file.set_value("c", "k", "5");
        // An empty value does not delete the pair; it is written as "z=".
        file.set_value("b", "z", "");
        EXPECT_TRUE(file.save());
    }
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=10\r\n#c\r\ny=2\r\nnew=4\r\n[b]\r\nz=\r\n[c]\r\nk=5\r\n");
}

// A cleared section keeps its place and takes new pairs; a removed one is gone
// from the lookups and the write-back, and setting a key of its name appends
// it anew. The other sections' values stay reachable.
TEST_F(SaveFixture, ClearedAndRemovedSections) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n#c\n[b]\ny=2\n[c]\nz=3\n[d]\nw=4\n"));
    {
        ox_inifile file(path.c_str(), true);
        ASSERT_NE(file.section_pairs("a"), nullptr);
        EXPECT_EQ(file.section_pairs("a")->size(), 2u) << "the comment is a pair too";
        EXPECT_EQ(file.section_pairs("nothing"), nullptr);
        EXPECT_TRUE(file.clear_section("a"));
        EXPECT_EQ(file.get_value("a", "x", "-"), "-");
        // Goes into the emptied section, which is still first in the file, so no second "[a]"
        // appears at the end.
        file.set_value("a", "n", "5");
        EXPECT_EQ(file.get_value("b", "y", "-"), "2");
        EXPECT_TRUE(file.remove_section("b"));
        EXPECT_FALSE(file.remove_section("b"));
        EXPECT_FALSE(file.clear_section("b"));
        EXPECT_EQ(file.get_value("b", "y", "-"), "-");
        EXPECT_EQ(file.section_pairs("b"), nullptr);
        file.set_value("c", "z", "30"); // the section looked up last is the one removed next
        EXPECT_TRUE(file.remove_section("c"));
        file.set_value("c", "v", "6");
        EXPECT_EQ(file.get_value("c", "z", "-"), "-");
        // This section stood behind both removed ones, so the lookup shows that taking them out
        // did not upset what follows them.
        EXPECT_EQ(file.get_value("d", "w", "-"), "4");
        EXPECT_TRUE(file.save());
    }
    EXPECT_EQ(read_bytes(path), "[a]\r\nn=5\r\n[d]\r\nw=4\r\n[c]\r\nv=6\r\n");
}

// Renamed sections keep their places and pairs and are found under their new
// names only, one of them the name another section gave up; a key set under an
// old name that no section keeps makes a new section.
TEST_F(SaveFixture, RenamedSectionsKeepTheirPlacesAndPairs) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n[b]\ny=2\n#c\n[c]\nz=3\n"));
    {
        ox_inifile file(path.c_str(), true);
        file.set_value("c", "z", "30"); // the section looked up last is renamed
        // The name b is given up and taken in the same call. Afterwards y answers to e and z to b,
        // and nothing answers to c.
        file.rename_sections({{"b", "e"}, {"c", "b"}});
        EXPECT_EQ(file.get_value("e", "y", "-"), "2");
        EXPECT_EQ(file.get_value("b", "z", "-"), "30");
        EXPECT_EQ(file.get_value("b", "y", "-"), "-");
        EXPECT_EQ(file.get_value("c", "z", "-"), "-");
        ASSERT_NE(file.section_pairs("e"), nullptr);
        EXPECT_EQ(file.section_pairs("e")->size(), 2u);
        // Lands in the section that was called c and follows its z=30, while the next line finds
        // no section c and appends one.
        file.set_value("b", "w", "4");
        file.set_value("c", "v", "6");
        EXPECT_TRUE(file.save());
    }
    EXPECT_EQ(read_bytes(path),
              "[a]\r\nx=1\r\n[e]\r\ny=2\r\n#c\r\n[b]\r\nz=30\r\nw=4\r\n[c]\r\nv=6\r\n");
}

TEST_F(SaveFixture, SavingAgainReplacesTheWholeFile) {
    ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
    {
        ox_inifile file(path.c_str(), true);
        EXPECT_TRUE(file.save());
        // Read while the object still has the file open, so save must have handed all its bytes to
        // the system by the time it returns.
        EXPECT_EQ(read_bytes(path), "[a]\r\nx=1\r\n");
        file.set_value("a", "y", "2");
        EXPECT_TRUE(file.save());
        EXPECT_EQ(read_bytes(path), "[a]\r\nx=1\r\ny=2\r\n");
        // Makes the document shorter, from 15 bytes to 14. If the old content were not cut off,
        // its last LF would remain at the end.
        file.set_value("a", "x", "");
        EXPECT_TRUE(file.save());
    }
    EXPECT_EQ(read_bytes(path), "[a]\r\nx=\r\ny=2\r\n");
}

#ifndef _WIN32
// Writes beyond the limit fail with EFBIG instead of raising SIGXFSZ; both are
// put back at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before);
        // The signal is ignored before the limit takes effect, so that no write in between can end
        // the process.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Copied from the old limits so that only the soft one changes. The hard limit stays as it
        // was, which is what lets the destructor raise the soft one again without special rights.
        rlimit limited = before;
        limited.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // Undone in reverse: the limit goes up before the signal gets its old handler back.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
    }
    // A copy would put the old limit back while the other object still counts on the lowered one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // A constructor cannot return a result, so the test must check this first: without the limit
    // the save would simply succeed.
    bool applied = false;

private:
    rlimit before{};
    void (*old_handler)(int) = SIG_DFL;
};

// A save that the drive cuts short is no save: a document larger than the
// stream's buffer fails in a write, a small one only in the final flush. The
// same object saves whole once there is room again.
TEST_F(SaveFixture, InPlaceSaveCutShortReportsFailureAndTheNextOneSucceeds) {
    for (const std::size_t value_length : {std::size_t{200}, std::size_t{512} * 1024}) {
        SCOPED_TRACE(value_length);
        ASSERT_TRUE(write_bytes(path, "[a]\nx=1\n"));
        ox_inifile file(path.c_str(), true);
        // Even the short value exceeds the limit: the document comes to 216 bytes against 64.
        file.set_value("a", "big", pattern(value_length, 3));
        {
            // The limit holds for the whole process, so the scope contains little more than the
            // save.
            const FileSizeLimit limit(64);
            ASSERT_TRUE(limit.applied);
            EXPECT_FALSE(file.save());
        }
        // Only the size can be checked here, since a save in place may already have overwritten
        // the old content when it fails.
        EXPECT_LE(read_bytes(path).size(), 64u);
        // The failed save leaves the document in memory whole, so nothing has to be set again, and
        // no error may stick to the object.
        EXPECT_TRUE(file.save());
        EXPECT_EQ(read_bytes(path), "[a]\r\nx=1\r\nbig=" + pattern(value_length, 3) + "\r\n");
    }
}
#endif

TEST_F(SaveFixture, SaveLeavesCurrentOutputAndCallbacksSet) {
    ASSERT_TRUE(write_bytes(path, "[a]\n"));
    ox_inifile file(path.c_str(), true);
    EXPECT_TRUE(file.save());
    // The writer callbacks are static and are given no file. They find their target through this
    // pointer, which save leaves set to the object it saved.
    EXPECT_EQ(ox_inifile::current_output, &file);
    ox_inifile::current_output = nullptr;
    // Without a current output the writer callbacks write nothing anywhere.
    ox_inifile::write_section_line("x");
    ox_inifile::write_pair_line("k", "v");
    EXPECT_EQ(read_bytes(path), "[a]\r\n");
}

TEST_F(SaveFixture, ConflictListPatternRoundTrips) {
    // The shape the system writes: sections "file<N>" with "src" and "dst".
    {
        ox_inifile file(path.c_str(), true);
        ox_ini_configure ini(&file);
        for (int i = 0; i < 3; ++i) {
            const std::string section = "file" + std::to_string(i);
            // The part before the slash names the section and the part after it the key.
            // Backslashes, colons and blanks in the value are stored and written unchanged, with
            // no escaping.
            EXPECT_TRUE(
                ini.set((section + "/src").c_str(), ("C:\\u\\" + std::to_string(i)).c_str()));
            EXPECT_TRUE(ini.set((section + "/dst").c_str(), "D:\\x y\\z.dat"));
        }
        EXPECT_TRUE(file.save());
    }
    EXPECT_EQ(read_bytes(path), "[file0]\r\nsrc=C:\\u\\0\r\ndst=D:\\x y\\z.dat\r\n"
                                "[file1]\r\nsrc=C:\\u\\1\r\ndst=D:\\x y\\z.dat\r\n"
                                "[file2]\r\nsrc=C:\\u\\2\r\ndst=D:\\x y\\z.dat\r\n");
    // A second object has to read the file, so the values below cannot come from the first one's
    // memory.
    ox_inifile again(path.c_str(), true);
    ox_ini_configure ini(&again);
    std::vector<std::string> names;
    EXPECT_EQ(ini.get_sections(names), 3);
    EXPECT_EQ(ini.get("file1/src"), "C:\\u\\1");
    EXPECT_EQ(ini.get("file2/dst"), "D:\\x y\\z.dat");
}

// --- filters ----------------------------------------------------------------

bool upper_but_drop_comments(const std::string& line, std::string& output) {
    // Receives the line as it will stand in the file but without its CR LF, which is written
    // afterwards whether the line is accepted or not.
    if (!line.empty() && line[0] == ';')
        return false;
    for (char c : line)
        output += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

TEST_F(SaveFixture, WriteFilterSeesComposedLinesAndMayRejectThem) {
    ASSERT_TRUE(write_bytes(path, "[s]\n; note\nk=v\n"));
    {
        ox_inifile file(path.c_str(), true);
        file.set_write_filter(upper_but_drop_comments);
        EXPECT_TRUE(file.save());
    }
    // A rejected line still ends with its CR LF.
    EXPECT_EQ(read_bytes(path), "[S]\r\n\r\nK=V\r\n");
}

// Turns "key: value" lines into pairs; the length may change too.
char* colon_to_equals(ox_allocator_get& buffer, char* line, std::size_t& length) {
    EXPECT_NE(buffer.get_buffer(1, true, nullptr), nullptr);
    if (char* colon = std::strchr(line, ':'))
        *colon = '=';
    // The line end is already gone when the filter runs, so "!" is the last character. Text and
    // length must be shortened together: "k= v!" with 5 becomes "k= v" with 4.
    if (length > 0 && line[length - 1] == '!')
        line[--length] = '\0';
    return line;
}

TEST_F(SaveFixture, ReadFilterRewritesLinesBeforeParsing) {
    ASSERT_TRUE(write_bytes(path, "[s]\nk: v!\nplain\n"));
    // Loading is held back with false, because a filter set after the constructor had loaded the
    // file would come too late for its lines.
    ox_inifile file(path.c_str(), false);
    file.set_read_filter(colon_to_equals);
    file.load();
    // Only the colon was replaced, so the blank behind it now begins the value.
    EXPECT_EQ(file.get_value("s", "k", "-"), " v");
    EXPECT_EQ(file.get_value("s", "plain", "-"), "-");
}

// --- the line buffer --------------------------------------------------------

TEST(MemSimpleAllocator, GrowsInSixteenByteStepsAndKeepsContents) {
    ox_mem_simple_allocator allocator;
    // Asking an empty allocator for nothing allocates nothing.
    EXPECT_EQ(allocator.get_buffer(0, true, nullptr), nullptr);
    EXPECT_EQ(allocator.current_capacity(), 0u);

    char* end = nullptr;
    char* first = allocator.get_buffer(100, true, &end);
    ASSERT_NE(first, nullptr);
    // 100 is rounded up to the next multiple of 16, which is 7 * 16 = 112.
    EXPECT_EQ(allocator.current_capacity(), 112u);
    EXPECT_EQ(end, first);
    std::memcpy(first, "0123456789", 10);
    // A request that fits the present capacity gives back the same block.
    EXPECT_EQ(allocator.get_buffer(112, false, nullptr), first);

    // 448 is already a multiple of 16 and is not rounded. True asks for the old contents to be
    // kept, and end is set to where the added room begins, 112 bytes in. Growing may move the
    // block, so the contents are checked through the new pointer.
    char* grown = allocator.get_buffer(448, true, &end);
    EXPECT_EQ(allocator.current_capacity(), 448u);
    EXPECT_EQ(end, grown + 112);
    EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);

    // Release returns the allocator to its empty state, from which it can be used again.
    allocator.release();
    EXPECT_EQ(allocator.current_capacity(), 0u);
    EXPECT_NE(allocator.get_buffer(16, true, nullptr), nullptr);
    EXPECT_EQ(allocator.current_capacity(), 16u);
}

} // namespace
