#pragma once

#include "ini/ox_ini_file_struct.h"

#include <cstddef>
#include <string>

// The INI text format, line by line. Every line is one of four kinds, decided by
// its first byte after leading spaces and tabs; only other_line leaves nothing in
// the document.
enum class ox_ini_line_kind : int {
    section_line = 0, // "[name]..." with a closing bracket later on the line
    pair_line = 1,    // "key=value", the first '=' not being the first byte
    comment_line = 2, // '#', ';', CR, LF, or "//"
    other_line = 3,   // anything else: dropped without trace
};

struct ox_ini_line_class {
    ox_ini_line_kind kind = ox_ini_line_kind::other_line;
    char* first = nullptr; // the first significant byte (the NUL if none)
    char* mark = nullptr;  // the first ']' of a section line, the first '=' of a pair line
};

// The state of one load: the section that pairs go into and the comment count,
// which runs over the whole file.
struct ox_ini_parse_state {
    std::string current_section;
    unsigned comment_count = 0;
};

// The first byte that is neither a space nor a tab (the terminating NUL if none).
const char* skip_blanks(const char* text);
// The first occurrence of the byte in the NUL-terminated text; null when absent or
// when the text is null.
const char* find_char(const char* text, char byte);
// Removes every CR and LF at the end of the line (which is NUL-terminated at
// line[length]) and returns the new length.
std::size_t strip_line_end(char* line, std::size_t length);
ox_ini_line_class classify_line(char* line);
// Applies one stripped, NUL-terminated line to the document. The line is changed
// (NULs are written over the separators).
void parse_line(ox_ini_file_struct& document, ox_ini_parse_state& state, char* line);
