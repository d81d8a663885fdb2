#include "pack/Interruption.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> g_interrupted{false};
HANDLE g_ended = nullptr;

// The system ends the process about five seconds after a closing event; the
// wait leaves it time to unwind before then.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD event) {
    g_interrupted = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    if (g_ended != nullptr)
        WaitForSingleObject(g_ended, kCloseWaitMs);
    return TRUE;
}

} // namespace

void WatchForInterruption() {
    // Lives as long as the process: a closing event may come at its very end.
    g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

bool Interrupted() {
    return g_interrupted;
}

void InterruptibleWorkEnded() {
    if (g_ended != nullptr)
        SetEvent(g_ended);
}
