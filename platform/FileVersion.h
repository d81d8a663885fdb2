#pragma once

#include <string>

// The file version that the running program's version resource gives, as
// "major.minor.build.revision"; empty when it has none. Read from the resource
// itself rather than through the version library, which is not one of the
// libraries Windows always takes from its own folder.
std::string ProgramFileVersion();
