#include "pack/ListFile.h"

#include "pack/CodePageText.h"
#include "pack/FileFacts.h"
#include "platform/AnsiText.h"

#include <windows.h>

#include <algorithm>

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
// The manifest's own section, which the packer writes: no package may take its name.
const wchar_t kReservedSection[] = L"update";

// Strips spaces and tabs only; a text of nothing else becomes empty, which ParseLine then treats
// as a blank line.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Changes only A to Z, so the result does not depend on a locale and bytes from 0x80 up stay as
// they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// An ordinal comparison folds case without a language's rules, so two names match or differ alike
// under every user locale.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The Levenshtein distance: the fewest insertions, removals and replacements of single bytes that
// turn a into b. Only one row of the table is kept, row[j] being the distance from the part of a
// read so far to the first j bytes of b. Two swapped letters count as two edits, so "nmae" is 2
// away from "name".
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal neighbour of the next column, so it is saved before
            // the new value overwrites it.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string UnknownKeyText(const std::string& key) {
    std::string nearest;
    size_t best = 3; // farther than two edits is no typing slip
    for (const std::string& known : KnownListKeys()) {
        const size_t distance = EditDistance(key, known);
        // The strict comparison keeps the first of equally near keys, in the order of
        // KnownListKeys. For "nmae", "file" at distance 3 is not taken, and "name" at 2 is.
        if (distance < best) {
            best = distance;
            nearest = known;
        }
    }
    if (!nearest.empty())
        return "unknown key " + key + ", did you mean " + nearest + "?";
    std::string all;
    for (const std::string& known : KnownListKeys())
        all += (all.empty() ? "" : ", ") + known;
    return "unknown key " + key + " (known: " + all + ")";
}

// Splits the content into lines without their line ends.
std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Blank lines are kept, so that index plus one is the line number in the file, while a final
    // line end opens no further line: "a\r\n\r\nb\r\n" gives "a", "" and "b".
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// One pass over one list. m_current and m_inRefusedSection together tell three states apart:
// before the first header (null, false), in an accepted section (set, false) and below a refused
// header (null, true).
class ListParser {
public:
    ListParser(ListFile* list, std::vector<std::string>* problems)
        : m_list(list), m_problems(problems) {}

    void Parse(const std::vector<std::string>& lines) {
        for (size_t i = 0; i < lines.size(); ++i)
            ParseLine(static_cast<int>(i + 1), Trimmed(lines[i]));
    }

    bool Refused() const { return m_refused; }

private:
    void Refuse(int line, const std::string& text) {
        m_problems->push_back(m_list->At(line, text));
        m_refused = true;
    }

    bool Decode(int line, const std::string& bytes, std::wstring* text) {
        const unsigned codePage = m_list->utf8 ? CP_UTF8 : m_list->codePage;
        if (CodePageToWide(bytes, codePage, text))
            return true;
        Refuse(line, m_list->utf8
                         ? "not UTF-8 text"
                         : "text that code page " + std::to_string(codePage) + " does not define");
        return false;
    }

    void ParseLine(int line, const std::string& text) {
        if (text.empty() || text[0] == ';' || text[0] == '#')
            return;
        if (text[0] == '[')
            return ParseSection(line, text);
        // The first "=" splits the line, so a value may hold more of them. Comments are recognised
        // only at the start of a line: a ";" after a value belongs to the value.
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
            return Refuse(line, "neither a section, a key=value line nor a comment");
        ParseValue(line, Lower(Trimmed(text.substr(0, equals))), Trimmed(text.substr(equals + 1)));
    }

    void ParseSection(int line, const std::string& text) {
        m_current = nullptr;
        // The keys below a refused header belong to it, not outside a section.
        m_inRefusedSection = true;
        // The first "]" closes the name. "[]" passes this step with an empty name and is refused
        // below.
        const size_t close = text.find(']');
        const std::string after = close == std::string::npos ? "" : Trimmed(text.substr(close + 1));
        if (close == std::string::npos || (!after.empty() && after[0] != ';' && after[0] != '#'))
            return Refuse(line, "a section header ends with \"]\" or a comment");
        std::wstring name;
        if (!Decode(line, Trimmed(text.substr(1, close - 1)), &name))
            return;
        if (name.empty())
            return Refuse(line, "a section without a name");
        if (SameNameIgnoringCase(name, kReservedSection))
            return Refuse(line, "the section name [update] is the updater's own");
        for (const ListSection& earlier : m_list->sections) {
            if (SameNameIgnoringCase(earlier.name, name))
                return Refuse(line, "the section [" + WideToUtf8(name) +
                                        "] appears twice (first on line " +
                                        std::to_string(earlier.line) + ")");
        }
        // Adding a section may move the others in memory, so m_current must be taken after it; it
        // was cleared on entry and never points at an old place.
        m_list->sections.push_back(ListSection{name, line, {}});
        m_current = &m_list->sections.back();
        m_inRefusedSection = false;
    }

    void ParseValue(int line, const std::string& key, const std::string& bytes) {
        // The refused header has been reported already, so its keys add no problems of their own.
        if (m_current == nullptr && m_inRefusedSection)
            return;
        if (m_current == nullptr)
            return Refuse(line, "the key " + key + " is outside a section");
        const std::vector<std::string>& known = KnownListKeys();
        if (std::find(known.begin(), known.end(), key) == known.end())
            return Refuse(line, UnknownKeyText(key));
        // Checked before decoding, so a repeated key is reported as such even when its text could
        // not be decoded.
        if (const ListValue* earlier = m_current->Find(key))
            return Refuse(line, "the key " + key + " appears twice in [" +
                                    WideToUtf8(m_current->name) + "] (first on line " +
                                    std::to_string(earlier->line) + ")");
        std::wstring text;
        if (Decode(line, bytes, &text))
            m_current->values.push_back(ListValue{key, text, line});
    }

    ListFile* m_list;
    std::vector<std::string>* m_problems;
    ListSection* m_current = nullptr;
    bool m_inRefusedSection = false;
    bool m_refused = false;
};

// The first line holding UTF-8 beyond ASCII; 0 when there is none.
int FirstUtf8Line(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (LooksLikeUtf8(lines[i]))
            return static_cast<int>(i + 1);
    }
    return 0;
}

} // namespace

// Compares exactly, so key must be in lower case, as the stored ones are. The pointer holds only
// until values changes.
const ListValue* ListSection::Find(const std::string& key) const {
    for (const ListValue& value : values) {
        if (value.key == key)
            return &value;
    }
    return nullptr;
}

std::string ListFile::At(int line, const std::string& text) const {
    return shownPath + ":" + std::to_string(line) + ": " + text;
}

const std::vector<std::string>& KnownListKeys() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<std::string> keys = {"file", "type", "path",
                                                  "name", "desc", "version"};
    return keys;
}

ListReadResult ReadListFile(const std::string& path, ListEncoding encoding, unsigned codePage,
                            ListFile* list, std::vector<std::string>* problems) {
    list->shownPath = AnsiToUtf8(path);
    std::string content;
    if (!ReadWholeFile(path, &content)) {
        problems->push_back("cannot read the package list " + list->shownPath);
        return ListReadResult::Unreadable;
    }
    const bool marked = content.compare(0, 3, kUtf8Mark) == 0;
    if (marked)
        content.erase(0, 3);
    if (content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0) {
        problems->push_back(list->At(1, "saved as UTF-16: save the list as UTF-8 or in the "
                                        "update's code page"));
        return ListReadResult::Refused;
    }
    list->utf8 = encoding == ListEncoding::Utf8 || (encoding == ListEncoding::Automatic && marked);
    list->codePage = codePage;
    const std::vector<std::string> lines = Lines(content);
    // A UTF-8 list read as a code page would give other texts without notice;
    // read as the code page UTF-8 it gives the same.
    if (const int line = FirstUtf8Line(lines);
        encoding == ListEncoding::Automatic && !marked && codePage != CP_UTF8 && line != 0) {
        problems->push_back(list->At(
            line, "the list looks like UTF-8 but has no byte-order mark: give --list-encoding "
                  "utf-8 (or save it with the mark), or --list-encoding codepage to read it in "
                  "code page " +
                      std::to_string(codePage)));
        return ListReadResult::Refused;
    }
    ListParser parser(list, problems);
    parser.Parse(lines);
    return parser.Refused() ? ListReadResult::Refused : ListReadResult::Read;
}
