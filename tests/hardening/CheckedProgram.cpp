/*
 * Picks the path of the program image to check from an environment variable, with a default beside
 * the test program.
 */
#include "tests/hardening/CheckedProgram.h"

#include "tests/support/TestFiles.h"

#include <cstdlib>

namespace {

bool IsAbsolute(const std::string& path) {
    return (path.size() > 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
}

} // namespace

std::string CheckedProgramPath() {
    const char* chosen = std::getenv("STOWLARK_CHECKED_IMAGE");
    // A variable set to nothing counts as unset.
    if (chosen == nullptr || *chosen == '\0')
        return testing_support::ThisProgramFolder() + "Stowlark.exe";
    return IsAbsolute(chosen) ? chosen : testing_support::ThisProgramFolder() + chosen;
}
