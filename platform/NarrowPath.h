#pragma once

#include <string>

// The narrow (ANSI code page) form of a path that the system gave in wide form.
// The file functions the program uses take narrow paths; a wide path whose
// characters the code page cannot hold would otherwise reach them as another
// path (best-fit mapping turns U+FF31, the full-width Q, into "Q"), and the run
// would read, write and delete in a folder that the system never named.

// The exact narrow form: no best-fit mapping, no default character, and the
// narrow text converts back to the same wide text. False otherwise.
bool WideToAnsiExact(const std::wstring& wide, std::string* ansi);
// The same in a given code page. Under UTF-8 (65001, which Windows offers as
// the ANSI code page too) the system refuses the best-fit flag and the
// default-character report, and the way back alone decides: only a text
// holding an unpaired surrogate has no exact form there.
bool WideToCodePageExact(const std::wstring& wide, unsigned codePage, std::string* narrow);

// How WideToCodePageExact asks the system for the narrow form in a code page:
// Wine takes any flags, Windows refuses a conversion given flags or a report
// that the code page does not take, so the choice is made, and tested, here.
struct NarrowConversion {
    unsigned long flags;          // WC_NO_BEST_FIT_CHARS where taken, else 0
    bool reportsDefaultCharacter; // lpUsedDefaultChar may be given
    bool operator==(const NarrowConversion& other) const {
        return flags == other.flags && reportsDefaultCharacter == other.reportsDefaultCharacter;
    }
};
NarrowConversion NarrowConversionFor(unsigned codePage);

// The narrow form of an existing path: its exact form, or else that of its short
// (8.3) form when that one converts exactly. False when neither does: the path
// cannot be named in the code page and must not be used.
bool SystemPathToAnsi(const std::wstring& path, std::string* ansi);
