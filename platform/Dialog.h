#pragma once

#include "platform/Wnd.h"

// A dialog built from a dialog template of the program's resources, run modal
// (DoModal) or modeless (Create). One dialog procedure serves every dialog: it
// keeps the object in the window's user data and hands each message to
// WindowProc. A message that no handler takes goes on to the system's dialog
// manager.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog modeless; OnInitDialog runs inside this call. True when
    // the window exists afterwards.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Runs the dialog modal and returns the result given to EndDialog, or -1
    // when the dialog could not be created.
    virtual INT_PTR DoModal();

    BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }

protected:
    // Return TRUE to let the system set the keyboard focus.
    virtual BOOL OnInitDialog();
    // The OK command (also the Enter key): ends the dialog with IDOK.
    virtual void OnOK();
    // The Cancel command (also the Escape key and close requests): ends the
    // dialog with IDCANCEL.
    virtual void OnCancel();

    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND ParentHandle() const;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
