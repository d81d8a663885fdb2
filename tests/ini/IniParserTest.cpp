// The text format: how each kind of line lands in the document (or does not).

#include "IniTestFiles.h"

#include "ini/ox_ini_configure.h"
#include "ini/ox_ini_file_struct.h"
#include "ini/ox_ini_parser.h"
#include "ini/ox_inifile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ini_test::bytes;

// Control bytes and bytes above 127 shown as escapes, so that expectations are
// readable and blanks at the ends are visible inside the braces.
std::string escaped(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Going through unsigned char keeps bytes above 127 positive, so that the shifts below give
    // valid indexes into digits.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c > 126) {
            out += "\\x";
            // High half first, then low half: 0xEF gives digits[14] and digits[15], so "\xef".
            out += digits[c >> 4];
            out += digits[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// for_each takes plain functions, so the dump goes through one variable.
std::string* dump_target = nullptr;
// Needs dump_target to point at a string, which holds only while dump() or a test has set it.
void dump_section(const std::string& name) {
    *dump_target += "[" + escaped(name) + "]\n";
}
void dump_pair(const std::string& key, const std::string& value) {
    *dump_target += "{" + escaped(key) + "}={" + escaped(value) + "}\n";
}

// Replaces both callbacks of the document and leaves them set afterwards, though dump_target is
// null again by then. A later for_each() on the same document therefore needs its own target or
// other callbacks.
std::string dump(ox_ini_file_struct& document) {
    std::string out;
    dump_target = &out;
    document.on_section = dump_section;
    document.on_pair = dump_pair;
    document.for_each();
    dump_target = nullptr;
    return out;
}

// The way a load hands lines to the parser: physical lines up to and including LF,
// line ends stripped, each line NUL-terminated in its own buffer.
void parse_text(ox_ini_file_struct& document, const std::string& text) {
    // One state serves the whole text, since it carries over from line to line: pairs go to the
    // section of the last header, and comment numbers run on across sections. A new state for each
    // line would lose both.
    ox_ini_parse_state state;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // The end is put behind the LF, so the LF belongs to this line; a last line without LF
        // ends with the text. For "a\nb" the ranges are 0 to 2 and 2 to 3, and begin moves forward
        // each time.
        end = end == std::string::npos ? text.size() : end + 1;
        std::vector<char> line(text.begin() + static_cast<std::ptrdiff_t>(begin),
                               text.begin() + static_cast<std::ptrdiff_t>(end));
        line.push_back('\0');
        // The length leaves out the NUL just added. An embedded NUL does not keep the line end
        // behind it from being stripped.
        strip_line_end(line.data(), end - begin);
        parse_line(document, state, line.data());
        begin = end;
    }
}

// What save writes for the document, derived independently of the writer.
std::string* render_target = nullptr;
void render_section(const std::string& name) {
    *render_target += "[" + name + "]\r\n";
}
// A key that starts with LF marks a comment, whose value is the whole line. No parsed pair can
// have such a key, because the text is split at each LF.
void render_pair(const std::string& key, const std::string& value) {
    *render_target += (key[0] == '\n' ? value : key + "=" + value) + "\r\n";
}

// Uses the same callbacks as dump(), so whichever of the two ran last decides what the document
// reports to.
std::string render(ox_ini_file_struct& document) {
    std::string out;
    render_target = &out;
    document.on_section = render_section;
    document.on_pair = render_pair;
    document.for_each();
    render_target = nullptr;
    return out;
}

struct LineCase {
    const char* name;
    // A std::string rather than a char pointer, because some cases contain a NUL in the middle.
    std::string text;
    std::string expected; // the dump: "[name]" and "{key}={value}" lines
};

const std::vector<LineCase>& line_cases() {
    // Expected texts follow the dump, where comment keys show as "\n" and a running number. In the
    // case starting with CR, the first byte after the blanks is a CR, which makes the line a
    // comment although it contains '='. In the BOM case the first line is neither header nor pair,
    // so k=v falls into the empty section and only [t] is seen as a header.
    static const std::vector<LineCase> cases = {
        {"blanks_around_equals_belong_to_key_and_value", "[s]\na = b\n", "[s]\n{a }={ b}\n"},
        {"leading_blanks_are_skipped", " \t key=v\n  [t]\n\tk=w\n",
         "[]\n{key}={v}\n[t]\n{k}={w}\n"},
        {"blanks_inside_brackets_belong_to_the_name", "[ s ]\nk=v\n", "[ s ]\n{k}={v}\n"},
        {"comment_forms", "#a\n;b\n//c\n  # d\n\t;e\n",
         "[]\n{\\n1}={#a}\n{\\n2}={;b}\n{\\n3}={//c}\n{\\n4}={  # d}\n{\\n5}={\\t;e}\n"},
        {"comment_starting_with_cr", "[s]\n  \rx=1\n", "[s]\n{\\n1}={  \\rx=1}\n"},
        {"single_slash_is_dropped", "[s]\n/x=1\n/ y=2\n  /z=3\n", "[s]\n"},
        {"bracket_without_closing_bracket_is_dropped", "[s]\n[t\n[u=1\nk=v\n", "[s]\n{k}={v}\n"},
        {"header_followed_by_text", "[s] trailing=1 [x]\nk=v\n", "[s]\n{k}={v}\n"},
        {"empty_header_names_the_empty_section", "[]\nk=v\n", "[]\n{k}={v}\n"},
        {"nul_ends_the_line_text", bytes("[s]\na=b\0c=d\nx=y\nab\0=c\n"),
         "[s]\n{a}={b}\n{x}={y}\n"},
        {"cr_inside_is_kept_cr_at_end_is_removed", "[s]\na=b\rc\r\nd=e\r\r\n\r\nf=g\r",
         "[s]\n{a}={b\\rc}\n{d}={e}\n{f}={g}\n"},
        {"utf8_bom_hides_the_first_header", "\xEF\xBB\xBF[s]\nk=v\n[t]\n", "[]\n{k}={v}\n[t]\n"},
        {"repeated_key_keeps_first_position_and_last_value", "[s]\nk=1\nj=2\nk=3\n",
         "[s]\n{k}={3}\n{j}={2}\n"},
        {"pairs_before_first_header_go_to_empty_section", "k=v\n#c\n[s]\nx=y\n",
         "[]\n{k}={v}\n{\\n1}={#c}\n[s]\n{x}={y}\n"},
        {"equals_first_or_missing_drops_the_line", "[s]\n=v\n  =x\nnovalue\nk=\nm=a=b\n",
         "[s]\n{k}={}\n{m}={a=b}\n"},
        {"headers_differing_in_case_are_two_sections", "[A]\n[a]\n", "[A]\n[a]\n"},
        {"comment_numbers_run_over_the_file", "[a]\n#x\n[b]\n;y\n",
         "[a]\n{\\n1}={#x}\n[b]\n{\\n2}={;y}\n"},
        {"blank_lines_are_dropped_and_not_numbered", "\n  \n\t\n\r\n#c\n", "[]\n{\\n1}={#c}\n"},
        {"repeated_header_continues_its_section", "[a]\nx=1\n[b]\n[a]\ny=2\nx=3\n",
         "[a]\n{x}={3}\n{y}={2}\n[b]\n"},
        {"last_line_without_lf", "[s]\nk=v", "[s]\n{k}={v}\n"},
        {"bytes_above_127_are_plain_bytes", "[\xC3\xA9]\n\xE4\xB8\xAD=\xFF\n",
         "[\\xc3\\xa9]\n{\\xe4\\xb8\\xad}={\\xff}\n"},
    };
    return cases;
}

// GoogleTest finds this through the argument's namespace and then prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineKinds : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineKinds, DocumentHoldsWhatTheRulesSay) {
    const LineCase& c = GetParam();
    // A fresh document for each case, so that sections and comment numbers start from nothing.
    ox_ini_file_struct document;
    parse_text(document, c.text);
    EXPECT_EQ(dump(document), c.expected);
}

// The file class reads the same lines: what it writes back is what the parsed
// document renders to.
TEST_P(LineKinds, FileLoadAgreesWithTheParser) {
    const LineCase& c = GetParam();
    ini_test::TempDir dir;
    const std::string path = dir.file("case.ini");
    ASSERT_TRUE(ini_test::write_bytes(path, c.text));
    ox_ini_file_struct document;
    // The same text takes two ways: here through parse_text(), below through the file class and
    // its chunked reader. The saved bytes are compared with render(), which does not use the
    // writer, so a difference points to the reading or the writing of the file class.
    parse_text(document, c.text);
    {
        ox_inifile file(path.c_str(), true);
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(ini_test::read_bytes(path), render(document));
}

INSTANTIATE_TEST_SUITE_P(Parser, LineKinds, ::testing::ValuesIn(line_cases()),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             // The name becomes part of the test name, so it may hold only
                             // letters, digits and underscores and must not occur twice.
                             return std::string(info.param.name);
                         });

TEST(ClassifyLine, KindsAndMarks) {
    struct Row {
        const char* line;
        ox_ini_line_kind kind;
        int first; // offset of the first significant byte
        int mark;  // offset of the mark, -1 for none
    };
    // The mark is the first closing bracket after '[' or the first '=': "  [a]b]" has it at 4, not
    // 6, and "\tk = v=w" at 3. A line of blanks has its first byte at the terminator, hence 3 for
    // three blanks.
    const Row rows[] = {
        {"[s]x", ox_ini_line_kind::section_line, 0, 2},
        {"  [a]b]", ox_ini_line_kind::section_line, 2, 4},
        {"\tk = v=w", ox_ini_line_kind::pair_line, 1, 3},
        {" #x", ox_ini_line_kind::comment_line, 1, -1},
        {";", ox_ini_line_kind::comment_line, 0, -1},
        {"//", ox_ini_line_kind::comment_line, 0, -1},
        {"/=", ox_ini_line_kind::other_line, 0, -1},
        {"[x=1", ox_ini_line_kind::other_line, 0, -1},
        {"=x", ox_ini_line_kind::other_line, 0, -1},
        {"   ", ox_ini_line_kind::other_line, 3, -1},
        {"", ox_ini_line_kind::other_line, 0, -1},
        {"key", ox_ini_line_kind::other_line, 0, -1},
    };
    for (const Row& row : rows) {
        // Copies the terminator too, since the parser finds the end of a line by it. The offsets
        // below are taken from this copy, not from row.line.
        std::vector<char> line(row.line, row.line + std::strlen(row.line) + 1);
        const ox_ini_line_class c = classify_line(line.data());
        EXPECT_EQ(c.kind, row.kind) << row.line;
        EXPECT_EQ(c.first - line.data(), row.first) << row.line;
        EXPECT_EQ(c.mark ? c.mark - line.data() : -1, row.mark) << row.line;
    }
}

TEST(StripLineEnd, RemovesEveryTrailingCrAndLfOnly) {
    struct Row {
        std::string line;
        std::string kept;
    };
    // CRs and LFs go in whatever order they stand, so "a\n\r\n\r" is reduced to "a". A blank or
    // tab ends the stripping, and in "a\rb\n" the b protects the CR before it.
    const Row rows[] = {
        {"a\r\r\n", "a"}, {"a\n\r\n\r", "a"}, {"a \t\r\n", "a \t"}, {"\r\n", ""},
        {"\n", ""},       {"a\rb\n", "a\rb"}, {"ab", "ab"},
    };
    for (const Row& row : rows) {
        std::vector<char> line(row.line.begin(), row.line.end());
        line.push_back('\0');
        const std::size_t length = strip_line_end(line.data(), row.line.size());
        EXPECT_EQ(std::string(line.data(), length), row.kept) << escaped(row.line);
        // The line is terminated at its new length, so it can then be read as a C string.
        EXPECT_EQ(line[length], '\0');
    }
}

TEST(ParserHelpers, SkipBlanksAndFindChar) {
    const char text[] = " \t x=y";
    EXPECT_EQ(skip_blanks(text), text + 3);
    // Skipping stops at the terminator, so a line of blanks gives an empty string and not null.
    EXPECT_EQ(*skip_blanks("  "), '\0');
    EXPECT_EQ(find_char(text, '='), text + 4);
    EXPECT_EQ(find_char(text, ']'), nullptr);
    // A null text is allowed and gives null, the same answer as for a character that does not
    // occur.
    EXPECT_EQ(find_char(nullptr, '='), nullptr);
}

// A repeated header continues its section; the pairs that stood only under the
// earlier header stay findable (the choice this library makes).
TEST(Document, RepeatedHeaderKeepsEarlierPairsFindable) {
    ox_ini_file_struct document;
    parse_text(document, "[a]\nx=1\n#c\n[b]\ny=2\n[a]\nz=3\n");
    ASSERT_NE(document.find_value("a", "x"), nullptr);
    EXPECT_EQ(*document.find_value("a", "x"), "1");
    // The comment counts as a pair of a, under the key "\n1", and can be looked up like the
    // others.
    ASSERT_NE(document.find_value("a", "\n1"), nullptr);
    EXPECT_EQ(*document.find_value("a", "\n1"), "#c");
    ASSERT_NE(document.find_value("a", "z"), nullptr);
    EXPECT_EQ(*document.find_value("a", "z"), "3");
    EXPECT_EQ(*document.find_value("b", "y"), "2");
}

TEST(Document, OperationsKeepPositionsAndIndex) {
    ox_ini_file_struct document;
    EXPECT_EQ(document.find_value("", ""), nullptr);
    EXPECT_EQ(dump(document), "");

    // Creates the section as well as the pair and returns a handle to the pair, which index_pair()
    // needs to make it findable.
    auto first = document.put_pair("s", "k", "1");
    document.index_pair("s", "k", first);
    // A key that exists keeps its place and handle and only changes its value, so the index entry
    // made above already leads to "2".
    auto again = document.put_pair("s", "k", "2");
    EXPECT_EQ(first, again);
    EXPECT_EQ(*document.find_value("s", "k"), "2");

    // put_pair alone leaves the index alone.
    auto other = document.put_pair("s", "j", "3");
    EXPECT_EQ(document.find_value("s", "j"), nullptr);
    document.index_pair("s", "j", other);
    EXPECT_EQ(*document.find_value("s", "j"), "3");

    // section_for finds existing sections wherever they are and appends new ones.
    auto s = document.section_for("s");
    // Appending t must not disturb s: both handles are compared again after both sections exist.
    auto t = document.section_for("t");
    EXPECT_EQ(document.section_for("s"), s);
    EXPECT_EQ(document.section_for("t"), t);
    EXPECT_NE(s, t);
    EXPECT_EQ(dump(document), "[s]\n{k}={2}\n{j}={3}\n[t]\n");

    // Empties only the index of s. The pairs still stand in the document and would be written, but
    // find_value() no longer reaches them until they are indexed again.
    document.reset_section_index("s");
    EXPECT_EQ(document.find_value("s", "k"), nullptr);
    EXPECT_EQ(dump(document), "[s]\n{k}={2}\n{j}={3}\n[t]\n");

    // An index entry made before its section exists does not hide the section.
    document.reset_section_index("u");
    auto u = document.section_for("u");
    EXPECT_EQ(u->section_name, "u");
    EXPECT_EQ(dump(document), "[s]\n{k}={2}\n{j}={3}\n[t]\n[u]\n");
}

TEST(Document, ForEachWithoutCallbacksDoesNothing) {
    ox_ini_file_struct document;
    parse_text(document, "[s]\nk=v\n");
    document.for_each(); // both callbacks null: must not crash
    std::string sections;
    dump_target = &sections;
    document.on_section = dump_section;
    // With only the section callback set, pairs are passed over and the walk still reports the
    // section.
    document.on_pair = nullptr;
    document.for_each();
    dump_target = nullptr;
    EXPECT_EQ(sections, "[s]\n");
}

} // namespace
