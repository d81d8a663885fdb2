// StowlarkPack: makes the update that the updater installs, and checks one.
#include "StowlarkVersion.h"
#include "pack/CheckCommand.h"
#include "pack/CodePageText.h"
#include "pack/CommandLine.h"
#include "pack/Console.h"
#include "pack/ExitCodes.h"
#include "pack/Interruption.h"
#include "pack/MakeCommand.h"
#include "platform/AnsiText.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"
#include "platform/SystemLibrary.h"

#include <windows.h>

#include <new>
#include <string>
#include <vector>

namespace {

// The full narrow form of a path from the command line, without a trailing
// backslash; false when the code page cannot name it.
bool NarrowFullPath(const std::wstring& wide, std::string* narrow) {
    // The conversion has to be exact: a replacement character would silently name a different
    // file.
    std::string given;
    if (!WideToAnsiExact(wide, &given))
        return false;
    *narrow = FullPathOf(given);
    // Three characters are the root of a drive, such as "C:\". Without its backslash, "C:" would
    // mean the current folder on that drive.
    while (narrow->size() > 3 && EndsWithBackslash(*narrow))
        narrow->pop_back();
    return !narrow->empty();
}

// With an empty problem only the usage text and the hint are printed. The exit code is the same
// either way.
int Usage(const std::string& problem) {
    if (!problem.empty())
        PrintProblem(problem);
    PrintProblem(kUsageText);
    PrintProblem("StowlarkPack --help tells more");
    return kExitUsage;
}

// The path is shown from its wide form, since the narrow one could not be made.
int BadPath(const std::wstring& path) {
    PrintProblem("the code page cannot name the path " + WideToUtf8(path));
    return kExitUsage;
}

int Make(const CommandLine& line, const std::vector<std::string>& paths) {
    MakeRequest request;
    request.listPath = paths[1];
    request.outFolder = paths[2];
    request.reading.encoding = line.encoding;
    request.reading.codePage = line.codePage == 0 ? GetACP() : line.codePage;
    if (!IsUsableAnsiCodePage(request.reading.codePage))
        return Usage(line.codePage == 0 ? "this machine's code page " + std::to_string(GetACP()) +
                                              " is no ANSI code page: give --codepage N"
                                        : "--codepage " + std::to_string(line.codePage) +
                                              " is no ANSI code page this system knows");
    request.serial = line.serial;
    if (!line.previous.empty()) {
        if (!NarrowFullPath(line.previous, &request.previousFolder))
            return BadPath(line.previous);
        request.previousFolder += "\\";
    }
    return MakeUpdate(request);
}

int RunCommand(const CommandLine& line) {
    if (line.help) {
        PrintJson(kHelpText);
        return kExitSuccess;
    }
    if (line.version) {
        PrintLine(std::string("StowlarkPack ") + kStowlarkVersion);
        return kExitSuccess;
    }
    const std::vector<std::wstring>& words = line.words;
    if (words.empty())
        return Usage("no command");
    if (words[0] != L"make" && words[0] != L"check")
        return Usage("unknown command " + WideToUtf8(words[0]));
    std::vector<std::string> paths(words.size());
    for (size_t i = 1; i < words.size(); ++i) {
        if (!NarrowFullPath(words[i], &paths[i]))
            return BadPath(words[i]);
    }
    const bool make = words[0] == L"make";
    if (words.size() != (make ? 3u : 2u))
        return Usage(WideToUtf8(words[0]) + (make ? " takes LIST and OUTFOLDER" : " takes FOLDER"));
    if (make && !line.install.empty())
        return Usage("--install belongs to check");
    if (make && !line.certificate.empty())
        return Usage("--certificate belongs to check");
    if (!make && (line.codePage != 0 || line.serial != 0 ||
                  line.encoding != ListEncoding::Automatic || !line.previous.empty()))
        return Usage("--codepage, --list-encoding, --serial and --previous belong to make");
    if (make)
        return Make(line, paths);
    std::wstring install = line.install;
    if (!install.empty()) {
        std::string narrow;
        if (!NarrowFullPath(install, &narrow))
            return BadPath(install);
        install = AnsiToWide(narrow + "\\");
    }
    return CheckUpdateFolder(paths[1] + "\\", install, line.certificate);
}

} // namespace

// The run-time libraries' start-up code loads system libraries before wmain
// runs (see platform/WinApp.cpp): the search is restricted first of all.
#if defined(__GNUC__)
__attribute__((constructor(101))) static void RestrictDllSearchBeforeConstructors() {
    // Priority 101 is the earliest open to programs, as those up to 100 are reserved, so this runs
    // ahead of constructors with a later priority or none.
    RestrictDllSearchToSystemFolder();
}
#endif

int wmain(int argc, wchar_t** argv) {
    RestrictDllSearchToSystemFolder();
    CommandLine line;
    std::string problem;
    if (!ParseCommandLine(argc, argv, &line, &problem))
        return Usage(problem);
    SetQuiet(line.quiet);
    SetVerbose(line.verbose);
    SetJson(line.json);
    WatchForInterruption();
    int exitCode = kExitCannotWrite;
    try {
        exitCode = RunCommand(line);
    } catch (const std::bad_alloc&) {
        PrintProblem("out of memory");
    }
    InterruptibleWorkEnded();
    return exitCode;
}
