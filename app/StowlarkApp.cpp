// One update run, top-down:
//   CStowlarkApp::InitInstance     the start-up gate; deletes the start marker
//   CStowlarkDlg::DoModal          the hidden host; creating it runs the rest
//   CStowlarkDlg::OnInitDialog     runs the progress dialog modally
//   UpdateProgressDlg::OnInitDialog   starts the worker thread (CQMThreadBase)
//   UpdateProgressDlg::Run         on the worker: the update job applies the
//                                  packages, cleans up and posts the messages
//   UpdateProgressDlg::OnPackageProgress / OnUpdateFinished   on the main thread
//   UpdateProgressDlg::WindowProc  on its own WM_DESTROY: restarts the main program
// after which the host's loop ends and the process exits with code 0.
#include "app/StowlarkApp.h"

#include "app/StowlarkDlg.h"
#include "engine/ConfigFolders.h"
#include "engine/ContractNames.h"
#include "engine/RunLog.h"
#include "platform/AnsiText.h"
#include "platform/CommonControls.h"
#include "platform/ModuleFolder.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessList.h"

#include <cstdio>
#include <cstdlib>

// The executable name looked for among the running processes: a fixed text, so a
// renamed copy of the program neither sees nor is seen by this check (the run
// mutex still keeps it from running alongside another copy).
static const char kUpdaterName[] = "Stowlark.exe";
// Session-local: the starts it keeps apart are those of one signed-in user.
static const wchar_t kRunMutexName[] = L"Local\\Stowlark.UpdateRun";

CStowlarkApp theApp;

// A start that another run holds off leaves everything as it is; its one line
// in the run log tells support why the product seemed to do nothing.
static void LogHeldOffStart(const char* reason) {
    std::wstring configFolder;
    if (!GetConfigFilePath(L"", false, &configFolder))
        return;
    RunLog log;
    if (log.Open(configFolder))
        log.Write(std::string("start held off, nothing done: ") + reason);
}

// Whoever places the packages also leaves the start marker; without it, and
// without at least one argument, the program does nothing at all.
BOOL CStowlarkApp::InitInstance() {
    RegisterCommonControls();

    if (IsOtherProcessRunning(kUpdaterName))
        return TRUE;
    // Starts in the same moment can all miss each other in the process list;
    // one of them at most owns the mutex, until its run has ended.
    const CNamedMutex runMutex(kRunMutexName);
    if (!runMutex.IsOwned()) {
        LogHeldOffStart(runMutex.IsNameTakenByOtherObject()
                            ? "another object has the name of the run mutex"
                            : "another run holds the run mutex");
        return TRUE;
    }
    if (__argc < 2)
        return TRUE;
    CWinApp::InitInstance();

    std::wstring folder;
    GetModuleFolder(&folder);
    // The markers are named by their wide paths: the folder's narrow form may
    // name another folder when the code page cannot hold its name.
    const std::wstring marker = folder + kStartMarkerName;
    if (!PathExists(marker))
        return FALSE;
    DeleteFileW(marker.c_str());

    RunUpdate();
    return FALSE;
}

// The progress dialog, the worker thread, the whole update and the restart of the
// main program all happen inside the host dialog's DoModal.
void CStowlarkApp::RunUpdate() {
    CStowlarkDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
}
