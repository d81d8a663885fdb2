/*
 * Turns paths of the prefix into Unix paths, quotes them and starts Unix programs without waiting
 * for their end.
 */
#include "tests/signing/UnixSide.h"

#include "tests/support/FolderLinks.h"

#include "platform/AnsiText.h"

#include <windows.h>

namespace signing_testing {

std::string UnixPath(const std::string& path) {
    return testing_support::UnixPathOf(path);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool StartUnixProgram(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessA wants a command line buffer that it may write to, so the constant text is
    // copied first.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

} // namespace signing_testing
