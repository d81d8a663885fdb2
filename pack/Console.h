#pragma once

#include <string>

// The packer's output: UTF-8 texts, one line per call. A console gets them as
// wide text (its own code page could not show every character); a file or a
// pipe gets the UTF-8 bytes.

// Progress and results; nothing while quiet or while the output is JSON.
void PrintLine(const std::string& utf8);
// Details for --verbose.
void PrintDetail(const std::string& utf8);
// The machine-readable output, on standard output in every mode.
void PrintJson(const std::string& utf8);
// Progress of long work, on standard error only when it is a console (a log
// file or a pipeline gets none) and not while quiet.
void PrintProgress(const std::string& utf8);
// Problems, always shown, on standard error.
void PrintProblem(const std::string& utf8);

void SetQuiet(bool quiet);
void SetVerbose(bool verbose);
void SetJson(bool json);
bool JsonOutput();
