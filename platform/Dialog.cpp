#include "platform/Dialog.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

// A dialog object that goes while its window still exists must not be reached
// through the window's user data any more.
CDialog::~CDialog() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd))
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
}

HWND CDialog::ParentHandle() const {
    return m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    const HWND window =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate),
                           ParentHandle(), DialogProc, reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

INT_PTR CDialog::DoModal() {
    const HWND parent = ParentHandle();
    const bool disableParent = parent != nullptr && IsWindowEnabled(parent);
    if (disableParent)
        EnableWindow(parent, FALSE);
    m_modal = true;
    m_endModal = false;
    m_modalResult = -1;
    QuitMessage quit;
    bool endedByQuit = false;
    const bool created = Create(m_nIDTemplate, m_pParentWnd) != FALSE;
    if (created) {
        if (!m_endModal)
            ShowWindow(SW_SHOWNORMAL);
        endedByQuit = RunModalLoop(&quit);
    }
    // Enabled before the dialog goes, the parent is what the system activates
    // in its place.
    if (disableParent)
        EnableWindow(parent, TRUE);
    if (m_hWnd != nullptr)
        DestroyWindow();
    m_modal = false;
    if (quit.taken)
        PostQuitMessage(quit.exitCode);
    return created && !endedByQuit ? m_modalResult : -1;
}

bool CDialog::RunModalLoop(QuitMessage* quit) {
    MSG message;
    while (!m_endModal && m_hWnd != nullptr) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1)
            continue;
        if (got == 0) {
            quit->taken = true;
            quit->exitCode = static_cast<int>(message.wParam);
            if (QuitMayEndDialog())
                return true;
            continue;
        }
        if (IsSentOnlyMessage(message.message))
            continue;
        if (!IsDialogMessageW(m_hWnd, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return false;
}

BOOL CDialog::EndDialog(INT_PTR result) {
    if (m_modal) {
        m_endModal = true;
        m_modalResult = result;
    }
    // The system hides the window and posts it a null message, which wakes a
    // loop that waits for messages while a sent one is handled.
    return ::EndDialog(m_hWnd, result);
}

bool CDialog::QuitMayEndDialog() const {
    return true;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return true;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return false;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        break;
    case IDCANCEL:
        OnCancel();
        break;
    default:
        return false;
    }
    *result = TRUE;
    return true;
}

bool CDialog::IsForeignDestruction(const CDialog& dialog, UINT message) {
    return (message == WM_DESTROY || message == WM_NCDESTROY) && !dialog.IsOwnDestruction();
}

// Windows calls this procedure; no exception may leave it. Messages that arrive
// before WM_INITDIALOG (the first one that carries the object) go to the
// dialog manager alone.
INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* const dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    }
    auto* const dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (dialog == nullptr)
        return FALSE;
    if (IsForeignDestruction(*dialog, message)) {
        // Handled, with nothing done: neither the dialog manager nor the
        // default procedure may free what the window still needs.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    INT_PTR result = FALSE;
    try {
        result = dialog->WindowProc(message, wParam, lParam);
    } catch (...) {
        result = FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        dialog->m_hWnd = nullptr;
    }
    return result;
}
