#pragma once

#include <string>

// `check FOLDER`: what the updater would do with the update in FOLDER
// (update\ and updatef.conf), installing nothing. With an install folder
// (ending with a backslash) the targets on this machine are checked too.
// 0 when every package would go through, 1 when any would fail, 2 when there
// is no manifest to check.
int CheckUpdateFolder(const std::string& folder, const std::wstring& installFolder);
