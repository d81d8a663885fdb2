#pragma once

#include "pack/ListFile.h"

#include <string>
#include <vector>

// What the command line asks for. Paths stay in wide form until the command
// knows in which code page it needs them.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    std::wstring install;     // check --install DIR
    std::wstring certificate; // check --certificate FILE
    std::wstring previous;    // make --previous DIR
    unsigned codePage = 0;    // make --codepage N; 0 for the machine's
    ListEncoding encoding = ListEncoding::Automatic;
    long long serial = 0;            // make --serial N; 0 for the clock's (UTC yyyymmddhhmmss)
    std::vector<std::wstring> words; // the command and its paths
};

// Reads the arguments; false with the problem in `problem` (UTF-8) otherwise.
bool ParseCommandLine(int argc, wchar_t** argv, CommandLine* line, std::string* problem);

// The text of --help.
extern const char kHelpText[];
// The short form shown after a usage error.
extern const char kUsageText[];
