#pragma once

// The Unix side of a Wine prefix, for what a test must do there: sign as the
// publisher does, or make a symbolic link as another user could.
#include <string>

namespace signing_testing {

// The Unix form of a path of the prefix; empty outside Wine.
std::string UnixPath(const std::string& path);

// A text as one argument of a Unix command line that Wine splits.
std::string Quoted(const std::string& text);

// Starts a Unix program from its command line; Wine hands it no exit code,
// so the caller looks at what it did. False when it could not be started.
bool StartUnixProgram(const std::string& commandLine);

} // namespace signing_testing
