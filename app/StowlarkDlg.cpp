#include "app/StowlarkDlg.h"

#include "app/UpdateProgressDlg.h"
#include "platform/MessageTable.h"
#include "platform/PaintDC.h"

// The icon is a shared resource icon: the system frees it, not the dialog.
CStowlarkDlg::CStowlarkDlg()
    : CDialog(IDD), m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {
}

CStowlarkDlg::~CStowlarkDlg() = default;

INT_PTR CStowlarkDlg::DoModal() {
    // Without a window nobody posts the quit message, and the loop below would
    // never end.
    if (!Create(IDD, nullptr)) {
        UpdateProgressDlg::EndRunWithoutWindow("host window");
        return IDCANCEL;
    }
    ShowWindow(SW_HIDE);
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            break;
        if (got == -1 || IsSentOnlyMessage(message.message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow();
    return IDCANCEL;
}

BOOL CStowlarkDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The host dialog only owns the progress dialog: shrunk to nothing and
    // hidden, as the written behaviour has it, it never shows a frame.
    SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE);
    ShowWindow(SW_HIDE);
    {
        UpdateProgressDlg progress;
        progress.DoModal();
        // Taken by DoModal's loop once this creation has returned.
        PostMessage(WM_QUIT, 0, 0);
    }
    return TRUE;
}

void CStowlarkDlg::OnCancel() {}

bool CStowlarkDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    static const MessageHandler<CStowlarkDlg> kMessages[] = {
        {WM_PAINT, &CStowlarkDlg::OnPaint},
        {WM_QUERYDRAGICON, &CStowlarkDlg::OnQueryDragIcon},
    };
    return DispatchMessageTable(*this, kMessages, message, wParam, lParam, result) ||
           CDialog::OnWndMsg(message, wParam, lParam, result);
}

// Minimized, the dialog shows its icon centred in the client area; otherwise the
// dialog manager paints as usual (a FALSE result leaves the message to it).
LRESULT CStowlarkDlg::OnPaint(WPARAM, LPARAM) {
    if (!IsIconic())
        return FALSE;
    CPaintDC dc(m_hWnd);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
    return TRUE;
}

// A dialog procedure returns the drag icon itself as its result.
LRESULT CStowlarkDlg::OnQueryDragIcon(WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(m_hIcon);
}
