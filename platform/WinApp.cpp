#include "platform/WinApp.h"

#include "platform/SystemLibrary.h"

static CWinApp* g_application = nullptr;

CWinApp::CWinApp() {
    g_application = this;
}

CWinApp::~CWinApp() {
    if (g_application == this)
        g_application = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

CWinApp* CWinApp::Instance() {
    return g_application;
}

int CWinApp::Run() {
    InitInstance();
    m_pMainWnd = nullptr;
    return 0;
}

// The run-time libraries' start-up code loads system libraries before wWinMain
// runs: libssp seeds its stack canary through the system's cryptography
// provider, whose own dependencies would otherwise be searched for beside the
// program. So the search is restricted by the first constructor of all. (The
// canary of other compilers is seeded without loading a library.)
#if defined(__GNUC__)
__attribute__((constructor(101))) static void RestrictDllSearchBeforeConstructors() {
    RestrictDllSearchToSystemFolder();
}
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictDllSearchToSystemFolder();
    CWinApp* application = CWinApp::Instance();
    if (application == nullptr)
        return 0;
    try {
        application->Run();
    } catch (...) {
        // Out of memory while assembling a path: the run simply ends.
    }
    return 0;
}
