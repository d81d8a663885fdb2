#pragma once

#include <string>

// `check FOLDER`: what the updater would do with the update in FOLDER
// (update\ and updatef.conf), installing nothing. With an install folder
// (ending with a backslash) the targets on this machine are checked too.
// With a certificate file, or an installed updater that is signed, the update
// is also verified as a signed updater verifies it (see SignatureCheck.h).
// Returns one of the exit codes: a package that would fail or become a
// conflict, or an update that a signed updater would refuse, makes it
// kExitWouldFail; a certificate that cannot be read, kExitInputMissing.
int CheckUpdateFolder(const std::string& folder, const std::wstring& installFolder,
                      const std::wstring& certificateFile);
