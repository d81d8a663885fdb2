#pragma once

#include <string>
#include <vector>

// The publisher's package list as written, read strictly: every line is a
// section header, a key of a known name inside a section, a comment (";" or
// "#") or blank. Keys compare without letter case; values lose their blanks
// at either end. Texts are held in wide form, whatever the list's encoding.

enum class ListEncoding {
    Automatic, // UTF-8 with a byte-order mark, else the code page
    Utf8,
    CodePage,
};

struct ListValue {
    std::string key; // lower case
    std::wstring text;
    int line = 0;
};

struct ListSection {
    std::wstring name;
    int line = 0;
    std::vector<ListValue> values;

    // The value of `key`, or nullptr when the section does not give it.
    const ListValue* Find(const std::string& key) const;
};

struct ListFile {
    std::string shownPath; // UTF-8, for messages
    bool utf8 = false;     // whether the texts were read as UTF-8
    unsigned codePage = 0; // the code page they were read in otherwise
    std::vector<ListSection> sections;

    // A problem at `line` of the list, as a message names it.
    std::string At(int line, const std::string& text) const;
};

// The keys a package section may give.
const std::vector<std::string>& KnownListKeys();

enum class ListReadResult { Read, Refused, Unreadable };

// Reads the list at `path` (ANSI), its texts in `codePage` unless they are
// UTF-8. Each problem is one line of `problems` naming the file and the line.
ListReadResult ReadListFile(const std::string& path, ListEncoding encoding, unsigned codePage,
                            ListFile* list, std::vector<std::string>* problems);
