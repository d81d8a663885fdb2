#pragma once

#include "platform/Wnd.h"

// A dialog built from a dialog template of the program's resources, run modal
// (DoModal) or modeless (Create). One dialog procedure serves every dialog: it
// keeps the object in the window's user data and hands each message to
// WindowProc. A message that no handler takes goes on to the system's dialog
// manager. The modal loop is our own rather than the system's, so that a dialog
// can refuse to be ended by a quit message (see QuitMayEndDialog), and so that
// the close and destruction messages that another program posts are dropped.
// Only the window's own destruction (DestroyWindow) reaches its handlers as
// WM_DESTROY and WM_NCDESTROY; one sent by another thread or process is
// answered with nothing done.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog modeless; OnInitDialog runs inside this call. True when
    // the window exists afterwards.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Runs the dialog modal, its parent disabled meanwhile, and returns the
    // result given to EndDialog; -1 when the dialog could not be created or a
    // quit message ended it. A quit message that the loop took is posted again
    // once the window is gone, so the loop around this one ends as well.
    virtual INT_PTR DoModal();

    // Ends the modal loop with this result once the current message is handled;
    // a dialog created modeless is only hidden.
    BOOL EndDialog(INT_PTR result);

protected:
    // Return TRUE to let the system set the keyboard focus.
    virtual BOOL OnInitDialog();
    // The OK command (also the Enter key): ends the dialog with IDOK.
    virtual void OnOK();
    // The Cancel command (also the Escape key and close requests): ends the
    // dialog with IDCANCEL.
    virtual void OnCancel();

    // Asked when a quit message reaches the modal loop: true ends the loop
    // there, as the system's dialog box does; false holds the quit message until
    // EndDialog ends the loop.
    virtual bool QuitMayEndDialog() const;

    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct QuitMessage {
        bool taken = false;
        int exitCode = 0;
    };

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // A destruction message that did not come from the window's own
    // DestroyWindow: posted, or sent by another thread or process.
    static bool IsForeignDestruction(const CDialog& dialog, UINT message);
    HWND ParentHandle() const;
    // True when a quit message ended the loop; *quit holds any quit it took.
    bool RunModalLoop(QuitMessage* quit);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_modal = false;
    bool m_endModal = false;
    INT_PTR m_modalResult = -1;
};
