#pragma once

#include <string>

// `check FOLDER`: what the updater would do with the update in FOLDER
// (update\ and updatef.conf), installing nothing. With an install folder
// (ending with a backslash) the targets on this machine are checked too.
// Returns one of the exit codes: a package that would fail or become a
// conflict makes it kExitWouldFail.
int CheckUpdateFolder(const std::string& folder, const std::wstring& installFolder);
