#pragma once

#include "app/resource.h"
#include "platform/Dialog.h"

// The invisible host of an update run. Creating it runs the whole update (its
// OnInitDialog runs the progress dialog); afterwards DoModal turns a bare
// message loop until the quit message that OnInitDialog leaves behind, or one
// from outside that the progress dialog held. This loop turns only once the
// progress dialog has ended, so the worker has finished before any quit message
// reaches it.
class CStowlarkDlg : public CDialog {
public:
    enum { IDD = IDD_STOWLARK_DIALOG };

    CStowlarkDlg();
    ~CStowlarkDlg() override;

    // Returns IDCANCEL whatever happened.
    INT_PTR DoModal() override;

protected:
    BOOL OnInitDialog() override;
    // Nothing cancels an update run.
    void OnCancel() override;

    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueryDragIcon(WPARAM wParam, LPARAM lParam);

    HICON m_hIcon;
};
