#pragma once

#include <string>

// The packer's output: UTF-8 texts, one line per call. A console gets them as
// wide text (its own code page could not show every character); a file or a
// pipe gets the UTF-8 bytes.

// Progress and results; nothing while quiet.
void PrintLine(const std::string& utf8);
// Problems, always shown, on standard error.
void PrintProblem(const std::string& utf8);

void SetQuiet(bool quiet);
