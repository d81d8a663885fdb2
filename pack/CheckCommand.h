#pragma once

#include <string>

// `check FOLDER`: what the updater would do with the update in FOLDER
// (update\ and updatef.conf), installing nothing. With an install folder
// (ending with a backslash) the targets on this machine are checked too.
// With a certificate file, or an installed updater that is signed, the update
// is also verified as a signed updater verifies it (see SignatureCheck.h).
// 0 when every package would go through, 1 when any would fail or a signed
// updater would refuse the update, 2 when there is no manifest to check or the
// certificate cannot be read.
int CheckUpdateFolder(const std::string& folder, const std::wstring& installFolder,
                      const std::wstring& certificateFile);
