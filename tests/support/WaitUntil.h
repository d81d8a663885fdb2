#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// Polls `condition` every `stepMs` until it holds or timeoutMs have passed; true
// when it held. For events that leave nothing to wait on, such as a file another
// process writes or a window state: the bound is generous, since a loaded
// machine may be slow, and a condition that holds early ends the wait at once.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs, DWORD stepMs = 10) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(stepMs);
    }
}

// The file exists (a program may have created it and not written it yet).
bool WaitForFile(const std::string& path, DWORD timeoutMs = 10000);
// The file holds exactly `content`.
bool WaitForContent(const std::string& path, const std::string& content, DWORD timeoutMs = 10000);
// The file holds `part` somewhere.
bool WaitForContentWith(const std::string& path, const std::string& part, DWORD timeoutMs = 10000);

} // namespace testing_support
