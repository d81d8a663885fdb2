// Keeps Wine's desktop process alive while the Windows tests run. Wine starts
// that process for the first program that opens a window and ends it once no
// program uses the desktop; a test that happens to start it hands it its own
// output pipe, and ctest then waits for that pipe until the test times out.
// Started once before the tests, with its output going nowhere, this program
// is a user of the desktop from first to last, so the desktop process that the
// tests meet is always the one it started. It creates the file named on its
// command line once it holds the desktop: the tests must not start before.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR readyFile, int) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"StowlarkTestDesktopKeeper";
    if (RegisterClassW(&windowClass) == 0)
        return 1;
    // Never shown: a window the tests could meet would only be in their way.
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    const HANDLE ready = CreateFileA(readyFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
