// StowlarkPack: makes the update that the updater installs, and checks one.
#include "StowlarkVersion.h"
#include "pack/CheckCommand.h"
#include "pack/Console.h"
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

const char kUsage[] =
    "usage: StowlarkPack [--quiet] make LIST OUTFOLDER\n"
    "       StowlarkPack [--quiet] check [--install DIR] [--certificate FILE] FOLDER\n"
    "       StowlarkPack --version";

struct Arguments {
    bool quiet = false;
    bool version = false;
    std::wstring install;
    std::wstring certificate;
    std::vector<std::wstring> words;
};

bool ParseArguments(int argc, wchar_t** argv, Arguments* arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--quiet")
            arguments->quiet = true;
        else if (argument == L"--version")
            arguments->version = true;
        else if (argument == L"--install" && i + 1 < argc)
            arguments->install = argv[++i];
        else if (argument == L"--certificate" && i + 1 < argc)
            arguments->certificate = argv[++i];
        else if (argument.compare(0, 2, L"--") == 0)
            return false;
        else
            arguments->words.push_back(argument);
    }
    return true;
}

// The full narrow form of a path from the command line, without a trailing
// backslash; false when the code page cannot name it.
bool NarrowFullPath(const std::wstring& wide, std::string* narrow) {
    std::string given;
    if (!WideToAnsiExact(wide, &given))
        return false;
    *narrow = FullPathOf(given);
    while (narrow->size() > 3 && EndsWithBackslash(*narrow))
        narrow->pop_back();
    return !narrow->empty();
}

int Usage() {
    PrintProblem(kUsage);
    return 2;
}

int BadPath(const std::wstring& path) {
    PrintProblem("the code page cannot name the path " + WideToUtf8(path));
    return 2;
}

int RunCommand(const Arguments& arguments) {
    if (arguments.version) {
        PrintLine(std::string("StowlarkPack ") + kStowlarkVersion);
        return 0;
    }
    const std::vector<std::wstring>& words = arguments.words;
    std::vector<std::string> paths(words.size());
    for (size_t i = 1; i < words.size(); ++i) {
        if (!NarrowFullPath(words[i], &paths[i]))
            return BadPath(words[i]);
    }
    if (words.size() == 3 && words[0] == L"make" && arguments.install.empty() &&
        arguments.certificate.empty())
        return MakeUpdate(paths[1], paths[2]);
    if (words.size() != 2 || words[0] != L"check")
        return Usage();
    std::wstring install = arguments.install;
    if (!install.empty()) {
        std::string narrow;
        if (!NarrowFullPath(install, &narrow))
            return BadPath(install);
        install = AnsiToWide(narrow + "\\");
    }
    return CheckUpdateFolder(paths[1] + "\\", install, arguments.certificate);
}

} // namespace

// The run-time libraries' start-up code loads system libraries before wmain
// runs (see platform/WinApp.cpp): the search is restricted first of all.
#if defined(__GNUC__)
__attribute__((constructor(101))) static void RestrictDllSearchBeforeConstructors() {
    RestrictDllSearchToSystemFolder();
}
#endif

int wmain(int argc, wchar_t** argv) {
    RestrictDllSearchToSystemFolder();
    Arguments arguments;
    if (!ParseArguments(argc, argv, &arguments))
        return Usage();
    SetQuiet(arguments.quiet);
    try {
        return RunCommand(arguments);
    } catch (const std::bad_alloc&) {
        PrintProblem("out of memory");
        return 1;
    }
}
