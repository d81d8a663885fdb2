#pragma once

#include "app/QMThreadBase.h"
#include "app/resource.h"
#include "engine/RunLog.h"
#include "platform/Dialog.h"

#include <atomic>
#include <string>

class UpdateJob;

// The position of the progress bar for the package message `ordinal` of a run
// of `count` packages: ordinal * 100 / count with the fraction dropped, at most
// 100, and 0 for a count of 0. Both values are taken as signed 32-bit numbers;
// the product is formed without overflow.
int PackageProgressPosition(WPARAM ordinal, LPARAM count);

// The progress dialog of an update run and, through its second base, the worker
// thread that runs the update. The worker reaches the dialog only by posting
// WM_PACKAGE_DONE / WM_PACKAGE_FAILED (each moves the bar) and, last,
// WM_UPDATE_FINISHED, which ends the dialog. Nothing else ends it: the user can
// neither cancel nor confirm it, the finished message that another process (or
// anyone but PostUpdateFinished) posts is ignored, and a quit message waits for
// the end. The destructor stops the worker before any member goes.
class UpdateProgressDlg : public CDialog, public CQMThreadBase {
public:
    enum { IDD = IDD_UPDATE_PROGRESS };

    UpdateProgressDlg();
    ~UpdateProgressDlg() override;

    // Runs the dialog modal. When its window cannot be made (no display, no
    // template), nothing of the update runs and the run ends all the same:
    // logged, the update kept for the next start, the popup marker left and
    // the main program started.
    INT_PTR DoModal() override;

    // How a run ends whose window `what` could not be made: as above. For the
    // host dialog too, whose own window comes first.
    static void EndRunWithoutWindow(const std::string& what);

    // Before the window goes, removes a start marker that has reappeared during
    // the run and starts the product's main program: once, on the window's own
    // destruction (the framework keeps a WM_DESTROY of another program away).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The worker body: the whole update engine, on the worker thread. The stop
    // event is not looked at; a run goes to its end. Returns 1.
    unsigned Run() override;

protected:
    // A dialog of another template: a test's way to a window that cannot be made.
    explicit UpdateProgressDlg(UINT templateId);

    // Starts the worker. When it cannot start, the run ends at once as a
    // finished one does, with no package touched.
    BOOL OnInitDialog() override;
    // An OK command (the Enter key) must not end a run that is still installing.
    void OnOK() override;
    void OnCancel() override;
    // Any process on the desktop can post a quit message to this thread. Ending
    // the dialog on it would stop the worker inside a file operation, so it
    // waits until the finished message has ended the dialog, and is honoured
    // then.
    bool QuitMayEndDialog() const override;

    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    LRESULT OnPackageProgress(WPARAM wParam, LPARAM lParam);
    // Once the run is marked finished: hides the dialog, leaves the empty popup
    // marker for the main program and ends the dialog.
    LRESULT OnUpdateFinished(WPARAM wParam, LPARAM lParam);

    // Writes the run's failed copies into the conflict list; true when saved.
    virtual bool WriteConflicts(UpdateJob& job);

    // The worker's last act on the dialog: marks the run finished and posts
    // WM_UPDATE_FINISHED. Any thread may call it.
    void PostUpdateFinished();

private:
    void RunUpdateJob();
    void StartRunLog(UpdateJob& job);
    void RestartMainProgram();

    // Written by the worker during the run and by this thread once the worker
    // has posted its finished message, so never by both at once.
    RunLog m_log;
    DWORD m_runStart = 0;
    bool m_windowMade = false;

    // Set once, just before the worker's finished message is posted: the
    // worker touches no file after it.
    std::atomic<bool> m_runFinished{false};
};
