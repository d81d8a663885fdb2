#pragma once

#include <windows.h>

// A window of the program: its handle and the few calls the dialogs make on it.
// Messages reach WindowProc; a derived class routes them to its members through
// its message table (OnWndMsg).
class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, width, height, flags);
    }
    // The window's own destruction: only the destruction messages that the
    // system sends from inside this call reach the window's handlers (see
    // CDialog), so a window of the framework is destroyed through it.
    BOOL DestroyWindow();
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    HICON SetIcon(HICON icon, BOOL bigIcon) {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                                   reinterpret_cast<LPARAM>(icon)));
    }

    // Every message of the window passes here. The result follows the window
    // kind's own convention (for a dialog: nonzero when the message was handled,
    // or the value of those messages whose result a dialog returns directly).
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The window's handle while it exists; null before creation and after its
    // destruction.
    HWND m_hWnd = nullptr;

protected:
    // The class's message table; a derived class consults its own table first
    // and then its base's. True when a handler took the message.
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // What happens to a message that no handler takes.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // True while DestroyWindow destroys the window on its own thread: a
    // WM_DESTROY or WM_NCDESTROY at any other moment is someone else's.
    bool IsOwnDestruction() const;

private:
    bool m_destroying = false;
};

// WM_CLOSE, WM_DESTROY and WM_NCDESTROY: the system sends them to a window and
// never posts them, so one that comes through a thread's message queue was
// posted by another program and must close or destroy nothing. Message loops
// drop such messages instead of dispatching them.
bool IsSentOnlyMessage(UINT message);
