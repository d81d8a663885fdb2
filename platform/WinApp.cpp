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
