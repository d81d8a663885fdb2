#include "platform/Wnd.h"

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

bool CWnd::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT*) {
    return false;
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

BOOL CWnd::DestroyWindow() {
    m_destroying = true;
    const BOOL destroyed = ::DestroyWindow(m_hWnd);
    m_destroying = false;
    return destroyed;
}

// Another thread, and so another process, can send the destruction messages
// too; the system's own come from the window's thread, inside DestroyWindow.
bool CWnd::IsOwnDestruction() const {
    return m_destroying && InSendMessageEx(nullptr) == ISMEX_NOSEND;
}

bool IsSentOnlyMessage(UINT message) {
    return message == WM_CLOSE || message == WM_DESTROY || message == WM_NCDESTROY;
}
