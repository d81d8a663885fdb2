#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testing_support {

// Checks `condition` every `stepMs` until it holds or `timeoutMs` have passed,
// and once more at the end; true when it held. For what a test cannot be told
// of, such as a file that a program started by the updater writes after the
// updater has ended.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD stepMs = 20);

// The file exists (a program may have created it and not written it yet).
bool WaitForFile(const std::string& path, DWORD timeoutMs = 10000);
// The file holds exactly `content`.
bool WaitForContent(const std::string& path, const std::string& content, DWORD timeoutMs = 10000);
// The file holds `part` somewhere.
bool WaitForContentWith(const std::string& path, const std::string& part, DWORD timeoutMs = 10000);

} // namespace testing_support
