#include "app/UpdateProgressDlg.h"

#include "engine/ConfigFolders.h"
#include "engine/ContractNames.h"
#include "engine/Manifest.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "install/FileConflictList.h"
#include "platform/AnsiText.h"
#include "platform/ErrorText.h"
#include "platform/FileVersion.h"
#include "platform/MessageTable.h"
#include "platform/ModuleFolder.h"
#include "platform/UniqueHandle.h"
#include "trust/UpdateAdmission.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>

static const wchar_t kMainProgramParameters[] = L"auto_run";

static std::wstring ExecutableFolder() {
    std::wstring folder;
    GetModuleFolder(&folder);
    return folder;
}

// The markers are named by their wide paths: the folder's narrow form may name
// another folder when the code page cannot hold its name. The main program
// reads the marker sharing reading and writing (as the C library opens a file),
// and may still hold it from the last run: the marker is emptied all the same.
static void LeaveEmptyFile(const std::wstring& path, RunLog& log) {
    const CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        log.Write("popup marker not written: " + WindowsErrorText(GetLastError()));
}

static void StartMainProgram(RunLog& log) {
    const std::wstring mainProgram = ExecutableFolder() + kMainProgramName;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", mainProgram.c_str(),
                                           kMainProgramParameters, nullptr, SW_SHOWNOACTIVATE);
    log.Write(reinterpret_cast<INT_PTR>(result) > 32
                  ? "main program restarted"
                  : "main program not started: " + WindowsErrorText(GetLastError()));
}

int PackageProgressPosition(WPARAM ordinal, LPARAM count) {
    const auto divisor = static_cast<int32_t>(count);
    if (divisor == 0)
        return 0;
    const int64_t position = int64_t{static_cast<int32_t>(ordinal)} * 100 / divisor;
    if (position > 100)
        return 100;
    return position < INT_MIN ? INT_MIN : static_cast<int>(position);
}

UpdateProgressDlg::UpdateProgressDlg() : CDialog(IDD, nullptr) {}

UpdateProgressDlg::UpdateProgressDlg(UINT templateId) : CDialog(templateId, nullptr) {}

INT_PTR UpdateProgressDlg::DoModal() {
    const INT_PTR result = CDialog::DoModal();
    if (!m_windowMade)
        EndRunWithoutWindow("progress dialog");
    return result;
}

// The start marker is gone already; the manifest and the cabinets stay, so the
// next start that the main program makes applies the update.
void UpdateProgressDlg::EndRunWithoutWindow(const std::string& what) {
    const DWORD error = GetLastError();
    RunLog log;
    std::wstring configFolder;
    if (GetConfigFilePath(L"", false, &configFolder))
        log.Open(configFolder);
    log.Write("the update could not start: the " + what + " could not be made (" +
              WindowsErrorText(error) + "): the update is kept for the next start");
    LeaveEmptyFile(ExecutableFolder() + kPopupMarkerName, log);
    StartMainProgram(log);
    log.Write("run end");
}

// The worker writes the run log and the finished flag up to its last step: it
// is stopped here, while they still exist, rather than by the thread base's
// destructor once they are gone.
UpdateProgressDlg::~UpdateProgressDlg() {
    Stop(0, false, kDestructionWaitMs);
}

BOOL UpdateProgressDlg::OnInitDialog() {
    m_windowMade = true;
    CDialog::OnInitDialog();
    m_runStart = GetTickCount();
    std::wstring configFolder;
    if (GetConfigFilePath(L"", false, &configFolder))
        m_log.Open(configFolder);
    const int started = Start(0, 0, nullptr);
    if (started != kThreadStarted) {
        m_log.Write("the update could not start: worker start code " + std::to_string(started));
        PostUpdateFinished();
    }
    return TRUE;
}

void UpdateProgressDlg::OnOK() {}

void UpdateProgressDlg::OnCancel() {}

bool UpdateProgressDlg::QuitMayEndDialog() const {
    return false;
}

bool UpdateProgressDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    static const MessageHandler<UpdateProgressDlg> kMessages[] = {
        {WM_UPDATE_FINISHED, &UpdateProgressDlg::OnUpdateFinished},
        {WM_PACKAGE_DONE, &UpdateProgressDlg::OnPackageProgress},
        {WM_PACKAGE_FAILED, &UpdateProgressDlg::OnPackageProgress},
    };
    return DispatchMessageTable(*this, kMessages, message, wParam, lParam, result) ||
           CDialog::OnWndMsg(message, wParam, lParam, result);
}

unsigned UpdateProgressDlg::Run() {
    // The written behaviour: the update gives way to whatever the user does
    // meanwhile; the dialog's own thread keeps its priority, so the window
    // still answers.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    CoInitialize(nullptr);
    RunUpdateJob();
    PostUpdateFinished();
    CoUninitialize();
    return 1;
}

namespace {

// True when every package was applied. A run that fails half-way (out of
// memory) still has its failed copies so far to record, but its update is not
// done and must not be committed.
bool ApplyPackages(UpdateJob& job) {
    try {
        job.Apply();
        return true;
    } catch (...) {
        job.Log("the run stopped before its last package: the update is kept for the next start");
        return false;
    }
}

} // namespace

// The dialog waits for WM_UPDATE_FINISHED and nothing else ends it, so whatever
// a step throws, the worker must reach the message: every step that allocates
// runs here, none in a destructor.
// The list is saved before the run commits: deleting the manifest ends the
// update for good, so a kill, or a list that cannot be saved, before that point
// leaves the manifest and the cabinets for the next start, which repeats the
// update.
void UpdateProgressDlg::RunUpdateJob() {
    try {
        UpdateJob job(m_hWnd);
        StartRunLog(job);
        const bool applied = ApplyPackages(job);
        const std::string count = std::to_string(job.fileConflicts.size());
        const bool saved = WriteConflicts(job);
        if (!saved) {
            job.temporaryJournal.Close();
            job.Log("conflict list not saved, " + count +
                    " conflicts: the manifest and the cabinets are kept, the next start repeats "
                    "the update");
            return;
        }
        job.Log("conflicts written: " + count);
        // The programs' starts are kept until the update is done: a repeat
        // must not start them again, a later update must.
        if (applied) {
            job.Cleanup();
            job.temporaryJournal.ForgetProgramStarts();
        }
        job.temporaryJournal.Close();
    } catch (...) {
    }
}

void UpdateProgressDlg::StartRunLog(UpdateJob& job) {
    job.logEvent = [this](const std::string& event) { m_log.Write(event); };
    job.Log("run start: Stowlark " + ProgramFileVersion() + ", install folder " +
            WideToUtf8(job.folders.GetInstallFolder()) + ", " + std::to_string(job.PackageCount()) +
            " packages, " + UpdaterModeText());
    const std::string warning = CodePageMarkWarning(job.manifestCodePageMark, GetACP());
    if (!warning.empty())
        job.Log(warning);
}

bool UpdateProgressDlg::WriteConflicts(UpdateJob& job) {
    return WriteFileConflicts(job);
}

LRESULT UpdateProgressDlg::OnPackageProgress(WPARAM wParam, LPARAM lParam) {
    const int position = PackageProgressPosition(wParam, lParam);
    ::SendMessageW(GetDlgItem(IDC_UPDATE_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0);
    return 1;
}

void UpdateProgressDlg::PostUpdateFinished() {
    m_runFinished = true;
    ::PostMessageW(m_hWnd, WM_UPDATE_FINISHED, 0, 0);
}

// Any process on the desktop can post the message number; ending on such a one
// would cut the worker off inside a file operation once the window's owner stops
// it.
LRESULT UpdateProgressDlg::OnUpdateFinished(WPARAM, LPARAM) {
    if (!m_runFinished)
        return 1;
    // Shrunk to nothing and hidden before it ends, as the written behaviour
    // has it: no frame of the finished dialog is left on the screen.
    SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE);
    ShowWindow(SW_HIDE);
    LeaveEmptyFile(ExecutableFolder() + kPopupMarkerName, m_log);
    CDialog::OnOK();
    return 1;
}

void UpdateProgressDlg::RestartMainProgram() {
    StartMainProgram(m_log);
    m_log.Write("run end after " + std::to_string(GetTickCount() - m_runStart) + " ms");
}

LRESULT UpdateProgressDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        const std::wstring startMarker = ExecutableFolder() + kStartMarkerName;
        if (PathExists(startMarker))
            DeleteFileW(startMarker.c_str());
        RestartMainProgram();
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
