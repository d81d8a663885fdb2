#pragma once

#include <windows.h>

class CWnd;

// The application object of the framework. Exactly one exists, a global that the
// program defines; wWinMain hands control to its InitInstance.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // FALSE ends the application at once. TRUE would enter the message loop of a
    // main window; with none registered, that loop ends at once too.
    virtual BOOL InitInstance();

    // The window that stands for the application while InitInstance runs.
    CWnd* m_pMainWnd = nullptr;

    static CWinApp* Instance();

    // Runs the application; the process exit code is always 0.
    int Run();
};
