/*
 * Turns INI text into document changes, one line at a time. parse_line lets classify_line find the
 * line's kind and separator, cuts the text there with a NUL and stores the pieces through
 * put_pair, then index_pair. The parse state carries the current section and the comment count
 * between calls, so lines must arrive in file order with the same state.
 */
#include "ini/ox_ini_parser.h"

#include <cstring>

namespace {

// The key of a comment pair, as "\n%u" formats it, in the 32-byte buffer.
std::string_view comment_key(char (&buffer)[32], unsigned number) {
    char* end = buffer + sizeof buffer;
    char* p = end;
    // Digits are written backwards from the buffer's end, so 12 gives LF, '1', '2'; testing last
    // lets 0 still yield one digit. The returned view points into the caller's buffer.
    do {
        *--p = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    *--p = '\n';
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

} // namespace

const char* skip_blanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

const char* find_char(const char* text, char byte) {
    // strchr would match the terminator when asked for NUL, so that case returns null here.
    if (text == nullptr || byte == '\0')
        return nullptr;
    return std::strchr(text, byte);
}

std::size_t strip_line_end(char* line, std::size_t length) {
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
        --length;
    line[length] = '\0';
    return length;
}

ox_ini_line_class classify_line(char* line) {
    ox_ini_line_class result;
    char* p = line + (skip_blanks(line) - line);
    result.first = p;
    switch (*p) {
    case '#':
    case ';':
    case '\n':
    case '\r':
        result.kind = ox_ini_line_kind::comment_line;
        break;
    case '/':
        if (p[1] == '/')
            result.kind = ox_ini_line_kind::comment_line;
        break;
    case '[':
        if (const char* close = find_char(p, ']')) {
            result.kind = ox_ini_line_kind::section_line;
            result.mark = line + (close - line);
        }
        break;
    default:
        // A line starting with '=' has no key and stays other_line, as does an empty line.
        if (const char* equals = find_char(p, '='); equals != nullptr && equals != p) {
            result.kind = ox_ini_line_kind::pair_line;
            result.mark = line + (equals - line);
        }
        break;
    }
    return result;
}

void parse_line(ox_ini_file_struct& document, ox_ini_parse_state& state, char* line) {
    if (line == nullptr)
        return;
    const ox_ini_line_class line_class = classify_line(line);
    switch (line_class.kind) {
    case ox_ini_line_kind::section_line: {
        *line_class.mark = '\0';
        const std::string_view name(
            line_class.first + 1, static_cast<std::size_t>(line_class.mark - line_class.first - 1));
        auto section = document.section_for(name);
        // A header that repeats an earlier section continues it; its earlier pairs
        // stay findable, so only a section still without pairs has its key map reset.
        if (section->pairs.empty())
            document.reset_section_index(name);
        // Copied, because name points into the line, which the caller may reuse.
        state.current_section.assign(name.data(), name.size());
        break;
    }
    case ox_ini_line_kind::pair_line: {
        *line_class.mark = '\0';
        // Blanks around '=' are kept: "a = b" gives key "a " and value " b". Later '=' bytes stay
        // in the value.
        const std::string_view key(line_class.first,
                                   static_cast<std::size_t>(line_class.mark - line_class.first));
        const std::string_view value(line_class.mark + 1);
        auto pos = document.put_pair(state.current_section, key, value);
        document.index_pair(state.current_section, key, pos);
        break;
    }
    case ox_ini_line_kind::comment_line: {
        // Counting first makes each key new within a load, so put_pair appends equal comments
        // instead of replacing one.
        ++state.comment_count;
        char key[32];
        const std::string_view key_view = comment_key(key, state.comment_count);
        auto pos = document.put_pair(state.current_section, key_view, line);
        document.index_pair(state.current_section, key_view, pos);
        break;
    }
    case ox_ini_line_kind::other_line:
        break;
    }
}
