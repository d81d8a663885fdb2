#pragma once

#include <windows.h>

namespace testing_support {

// Polls `condition` until it holds or timeoutMs have passed; true when it held.
// For events that leave nothing to wait on, such as a file another process
// writes or a window state: the bound is generous, since a loaded machine may be
// slow, and a condition that holds early ends the wait at once.
template <typename Condition> bool WaitUntil(Condition condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(10);
    }
}

} // namespace testing_support
