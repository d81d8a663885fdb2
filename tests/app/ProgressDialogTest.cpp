// The progress dialog and the host dialog as live windows built from the
// program's own dialog templates: layout, texts, the bar's positions, and the
// rule that only the worker's finished message ends a run. The update itself is
// replaced by a script of the test; whole runs are in the end-to-end tests.
#include "app/StowlarkDlg.h"
#include "app/UpdateProgressDlg.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateMessages.h"
#include "platform/CommonControls.h"
#include "platform/MessageTable.h"
#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <climits>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>

using namespace testing_support;

namespace {

const wchar_t kUpdatingText[] = L"\u66f4\u65b0\u4e2d\uff0c\u8bf7\u7a0d\u5019...";
const wchar_t kDoNotQuitText[] =
    L"\u8bf7\u4e0d\u8981\u5173\u673a\u6216\u9000\u51fa\u672c\u7a0b\u5e8f\u3002";

using WorkerScript = std::function<void(HWND dialog)>;

// The progress dialog with the update engine replaced by a script that runs on
// the worker thread in its place; a scripted run ends as the worker ends it.
class ScriptedProgressDlg : public UpdateProgressDlg {
public:
    explicit ScriptedProgressDlg(const WorkerScript* script = nullptr) : m_script(script) {}

    unsigned Run() override {
        ++runs;
        if (m_script == nullptr)
            return 1;
        (*m_script)(m_hWnd);
        PostUpdateFinished();
        return 1;
    }

    std::atomic<int> runs{0};

private:
    const WorkerScript* m_script;
};

// The bin folder is the executable folder of the dialogs under test: their end
// markers land there, and are removed again.
class ProgressDialog : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterCommonControls();
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        DeleteFileA(popup.c_str());
        DeleteFileA(startMarker.c_str());
    }

    const std::string popup = ThisProgramFolder() + "direct.popup";
    const std::string startMarker = ThisProgramFolder() + "direct.go";
};

std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Position and size are converted separately, as the dialog manager does when it
// creates the controls.
RECT DialogUnits(HWND dialog, int x, int y, int width, int height) {
    RECT units = {x, y, width, height};
    MapDialogRect(dialog, &units);
    return {units.left, units.top, units.left + units.right, units.top + units.bottom};
}

RECT ClientRectOf(HWND control, HWND dialog) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ExpectSameRect(const RECT& expected, const RECT& actual) {
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

// Skips a name or ordinal field of a dialog template.
const WORD* SkipNameOrOrdinal(const WORD* field) {
    if (*field == 0xFFFF)
        return field + 2;
    while (*field != 0)
        ++field;
    return field + 1;
}

const WORD* AlignToDword(const WORD* at) {
    return reinterpret_cast<const WORD*>((reinterpret_cast<UINT_PTR>(at) + 3) & ~UINT_PTR{3});
}

// The style that an extended dialog template of this program gives a control,
// read from the template itself; 0 when it has no such control.
DWORD TemplateControlStyle(WORD dialogId, int controlId) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(dialogId), RT_DIALOG);
    if (found == nullptr)
        return 0;
    const auto* words = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
    if (words[1] != 0xFFFF)
        return 0; // not an extended template
    const DWORD dialogStyle = *reinterpret_cast<const DWORD*>(words + 6);
    const WORD count = words[8];
    const WORD* at = words + 13;
    at = SkipNameOrOrdinal(at); // menu
    at = SkipNameOrOrdinal(at); // class
    at = SkipNameOrOrdinal(at); // caption
    if (dialogStyle & DS_SETFONT)
        at = SkipNameOrOrdinal(at + 3); // point size, weight, italic and charset; face
    for (WORD i = 0; i < count; ++i) {
        at = AlignToDword(at);
        const auto* fields = reinterpret_cast<const DWORD*>(at);
        const DWORD style = fields[2];
        const int id = static_cast<int>(fields[5]);
        at = SkipNameOrOrdinal(SkipNameOrOrdinal(at + 12)); // class, text
        at = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(at + 1) + *at);
        if (id == controlId)
            return style;
    }
    return 0;
}

TEST(PackageProgressPosition, PercentOfThePackagesReported) {
    struct Case {
        WPARAM ordinal;
        LPARAM count;
        int position;
    };
    const Case cases[] = {
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {0, 3, 0},
        {7, 0, 0},                                     // no packages: no division
        {4, 3, 100},                                   // more messages than packages
        {static_cast<WPARAM>(-1), 3, -33},             // negative ordinals keep their sign
        {1, -3, -33},                                  //
        {21474836, 21474836, 100},                     // product just fits 32 bits
        {30000000, 60000000, 50},                      // product beyond 32 bits
        {INT_MAX, INT_MAX, 100},                       //
        {static_cast<WPARAM>(INT_MIN), 1, INT_MIN},    // far below any position
        {static_cast<WPARAM>(INT_MIN), -1, 100},       //
        {static_cast<WPARAM>(INT_MIN), INT_MAX, -100}, //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<long>(c.ordinal) << " of " << c.count);
        EXPECT_EQ(c.position, PackageProgressPosition(c.ordinal, c.count));
    }
}

TEST_F(ProgressDialog, TemplateHasTheCaptionTextsAndLayout) {
    ScriptedProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(UpdateProgressDlg::IDD));
    const HWND window = dialog.m_hWnd;

    EXPECT_EQ(L"Quillmark", WindowText(window));
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & DS_MODALFRAME);
    EXPECT_FALSE(style & WS_SYSMENU) << "the caption must have no close box";
    EXPECT_FALSE(IsWindowVisible(window)) << "shown by the modal loop, not by the template";

    RECT client;
    GetClientRect(window, &client);
    const RECT size = DialogUnits(window, 0, 0, 306, 61);
    EXPECT_EQ(size.right, client.right);
    EXPECT_EQ(size.bottom, client.bottom);

    LOGFONTW font = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_STREQ(L"MS Shell Dlg", font.lfFaceName);
    EXPECT_EQ(FW_NORMAL, font.lfWeight);

    struct Control {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        int x, y, width, height;
    };
    const Control controls[] = {
        {IDC_UPDATE_PROGRESS, L"msctls_progress32", L"", 6, 40, 294, 14},
        {IDC_UPDATING_TEXT, L"Static", kUpdatingText, 6, 8, 289, 15},
        {IDC_DO_NOT_QUIT_TEXT, L"Static", kDoNotQuitText, 6, 23, 289, 15},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        const HWND control = GetDlgItem(window, c.id);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(0, lstrcmpiW(c.className, ClassOf(control).c_str())) << ClassOf(control).c_str();
        wchar_t text[256] = {};
        GetDlgItemTextW(window, c.id, text, 256);
        EXPECT_STREQ(c.text, text);
        ExpectSameRect(DialogUnits(window, c.x, c.y, c.width, c.height),
                       ClientRectOf(control, window));
        // The dialog itself is still hidden here, so the control's own style
        // says whether it shows along with it.
        EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
    }
    const HWND bar = GetDlgItem(window, IDC_UPDATE_PROGRESS);
    // The control drops its border style for the themed frame it draws instead.
    EXPECT_TRUE(TemplateControlStyle(IDD_UPDATE_PROGRESS, IDC_UPDATE_PROGRESS) & WS_BORDER);
    EXPECT_EQ(SS_LEFT,
              GetWindowLongW(GetDlgItem(window, IDC_UPDATING_TEXT), GWL_STYLE) & SS_TYPEMASK);
    EXPECT_EQ(SS_LEFT,
              GetWindowLongW(GetDlgItem(window, IDC_DO_NOT_QUIT_TEXT), GWL_STYLE) & SS_TYPEMASK);
    PBRANGE range = {};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(0, range.iLow);
    EXPECT_EQ(100, range.iHigh);
    EXPECT_EQ(0, SendMessageW(bar, PBM_GETPOS, 0, 0));
    dialog.DestroyWindow();
}

TEST_F(ProgressDialog, BarMovesAlikeForAppliedAndFailedPackages) {
    ScriptedProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(UpdateProgressDlg::IDD));
    const HWND bar = GetDlgItem(dialog.m_hWnd, IDC_UPDATE_PROGRESS);
    struct Step {
        UINT message;
        WPARAM ordinal;
        LPARAM count;
        int position;
    };
    const Step steps[] = {
        {WM_PACKAGE_DONE, 1, 3, 33},
        {WM_PACKAGE_FAILED, 2, 3, 66},
        {WM_PACKAGE_DONE, 3, 3, 100},
        {WM_PACKAGE_FAILED, 5, 0, 0},
        {WM_PACKAGE_DONE, 4, 3, 100},
        {WM_PACKAGE_FAILED, static_cast<WPARAM>(-1), 3, 0}, // the bar keeps to its range
        {WM_PACKAGE_DONE, 30000000, 60000000, 50},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << step.message << ": " << step.ordinal << " of " << step.count);
        SendMessageW(dialog.m_hWnd, step.message, step.ordinal, step.count);
        EXPECT_EQ(step.position, SendMessageW(bar, PBM_GETPOS, 0, 0));
    }
    dialog.DestroyWindow();
}

// The Enter and Escape keys, OK and Cancel commands, close requests and a
// finished message of anyone but the worker all reach the dialog while the
// worker runs; none of them may end or hide it. The modal
// loop shows the dialog only once its queue is empty, so the input is posted once
// it shows; the package message posted after the input moves the bar only once
// every earlier message has been handled.
TEST_F(ProgressDialog, OnlyTheFinishedMessageEndsTheRun) {
    std::atomic<bool> shownBeforeInput{false};
    std::atomic<bool> inputHandled{false};
    std::atomic<bool> aliveAfterInput{false};
    std::atomic<bool> finishPosted{false};
    const WorkerScript script = [&](HWND dialog) {
        shownBeforeInput = WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; }, 30000);
        PostMessageW(dialog, WM_UPDATE_FINISHED, 0, 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(dialog, WM_PACKAGE_DONE, 1, 1);
        const HWND bar = GetDlgItem(dialog, IDC_UPDATE_PROGRESS);
        inputHandled = WaitUntil(
            [&] { return !IsWindow(dialog) || SendMessageW(bar, PBM_GETPOS, 0, 0) == 100; }, 30000);
        aliveAfterInput = IsWindow(dialog) && IsWindowVisible(dialog);
        finishPosted = true;
    };
    ScriptedProgressDlg dialog(&script);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(finishPosted);
    EXPECT_TRUE(shownBeforeInput);
    EXPECT_TRUE(inputHandled);
    EXPECT_TRUE(aliveAfterInput);
    EXPECT_EQ(1, dialog.runs);
    EXPECT_EQ("", ReadFileOr(popup));
}

// Another program can post the close and destruction messages to the dialog
// and to its bar, or send them from another thread; the system itself only
// sends them, from the window's own destruction. None may end the run, free
// the bar, or take the end's steps (the start marker placed again stays until
// the run's own end removes it). The package message posted after them moves
// the bar only once every one of them has been handled.
TEST_F(ProgressDialog, ForeignCloseAndDestructionMessagesLeaveTheRunAlone) {
    std::atomic<bool> handled{false};
    std::atomic<bool> aliveAfterwards{false};
    std::atomic<bool> markerKept{false};
    const WorkerScript script = [&](HWND dialog) {
        WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; }, 30000);
        const HWND bar = GetDlgItem(dialog, IDC_UPDATE_PROGRESS);
        for (const UINT message : {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}) {
            PostMessageW(dialog, message, 0, 0);
            PostMessageW(bar, message, 0, 0);
        }
        for (const UINT message : {WM_CLOSE, WM_DESTROY, WM_NCDESTROY})
            SendMessageTimeoutW(dialog, message, 0, 0, SMTO_NORMAL, 30000, nullptr);
        PostMessageW(dialog, WM_PACKAGE_DONE, 1, 1);
        handled = WaitUntil(
            [&] { return !IsWindow(dialog) || SendMessageW(bar, PBM_GETPOS, 0, 0) == 100; }, 30000);
        aliveAfterwards = IsWindow(dialog) && IsWindowVisible(dialog);
        markerKept = FileExists(startMarker);
    };
    ASSERT_TRUE(WriteFile(startMarker, "placed again during the run"));
    ScriptedProgressDlg dialog(&script);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(handled);
    EXPECT_TRUE(aliveAfterwards);
    EXPECT_TRUE(markerKept);
    EXPECT_FALSE(FileExists(startMarker)) << "the run's own end removes it";
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ("", ReadFileOr(popup));
}

// The quit message that the modal loop took, if any: removed from the queue,
// so that it ends no later loop of the test program. -1 when there is none.
long TakeQuitMessage() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return -1;
    return static_cast<long>(message.wParam);
}

// Any process on the desktop can post a quit message to the dialog's thread or
// window. It must not end the run while the worker is at work; it is honoured
// once the finished message has ended the dialog. The package message posted
// after the quit moves the bar once the quit has been taken.
TEST_F(ProgressDialog, QuitMessageWaitsForTheEndOfTheRun) {
    const struct {
        const char* how;
        bool toThread;
    } cases[] = {{"to the thread", true}, {"to the dialog", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Clean();
        std::atomic<bool> aliveAfterQuit{false};
        std::atomic<bool> scriptEnded{false};
        const WorkerScript script = [&](HWND dialog) {
            WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; }, 30000);
            if (c.toThread)
                PostThreadMessageW(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 9, 0);
            else
                PostMessageW(dialog, WM_QUIT, 9, 0);
            PostMessageW(dialog, WM_PACKAGE_DONE, 1, 1);
            const HWND bar = GetDlgItem(dialog, IDC_UPDATE_PROGRESS);
            WaitUntil(
                [&] { return !IsWindow(dialog) || SendMessageW(bar, PBM_GETPOS, 0, 0) == 100; },
                30000);
            aliveAfterQuit = IsWindow(dialog) && IsWindowVisible(dialog);
            scriptEnded = true;
        };
        ScriptedProgressDlg dialog(&script);
        EXPECT_EQ(IDOK, dialog.DoModal());
        EXPECT_TRUE(aliveAfterQuit);
        EXPECT_TRUE(scriptEnded);
        EXPECT_EQ("", ReadFileOr(popup));
        EXPECT_EQ(9, TakeQuitMessage()) << "the quit message is posted again";
    }
}

// The main program may still be reading the marker of the last run, sharing
// reading and writing as the C library does: the marker is emptied all the
// same. A holder that shares nothing keeps it, and the run log says so.
TEST_F(ProgressDialog, FinishedRunLeavesAnEmptyPopupMarker) {
    struct Case {
        const char* title;
        bool hold;
        DWORD sharing;
        bool emptied;
    };
    const Case cases[] = {
        {"not held", false, 0, true},
        {"read by the main program", true, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"read sharing everything", true, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         true},
        {"held without sharing", true, 0, false},
    };
    const std::string log = ProductDataFolder(false) + "config\\stowlark.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DeleteFileA(log.c_str());
        ASSERT_TRUE(WriteFile(popup, "left from an earlier run"));
        {
            CHandle reader;
            if (c.hold)
                reader.Attach(CreateFileA(popup.c_str(), GENERIC_READ, c.sharing, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(!c.hold || reader);
            const WorkerScript script = [](HWND dialog) {
                PostMessageW(dialog, WM_PACKAGE_DONE, 1, 1);
            };
            ScriptedProgressDlg dialog(&script);
            EXPECT_EQ(IDOK, dialog.DoModal());
        }
        EXPECT_EQ(c.emptied ? "" : "left from an earlier run", ReadFileOr(popup));
        EXPECT_EQ(!c.emptied,
                  ReadFileOr(log, "").find("popup marker not written: ") != std::string::npos)
            << ReadFileOr(log, "");
    }
}

// Without a window (no display for it) nothing of the update runs, and the
// run ends as runs end: logged, the update kept for the next start, the popup
// marker left and the main program started.
TEST_F(ProgressDialog, AWindowThatCannotBeMadeEndsTheRunLogged) {
    // No resource of the program has this number: the dialog cannot be made.
    constexpr UINT kNoSuchTemplate = 0x7F3B;
    struct WindowlessDlg : UpdateProgressDlg {
        WindowlessDlg() : UpdateProgressDlg(kNoSuchTemplate) {}
        unsigned Run() override {
            ++runs;
            return 1;
        }
        std::atomic<int> runs{0};
    };
    const std::string config = ProductDataFolder(false) + "config\\";
    const std::string log = config + "stowlark.log";
    DeleteFileA(log.c_str());
    ASSERT_TRUE(WriteFile(popup, "left from an earlier run"));
    WindowlessDlg dialog;
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_EQ(0, dialog.runs);
    EXPECT_EQ("", ReadFileOr(popup));
    const std::string lines = ReadFileOr(log, "");
    const size_t failed = lines.find("the update could not start: the progress dialog could not "
                                     "be made (");
    EXPECT_NE(std::string::npos, failed) << lines;
    EXPECT_NE(std::string::npos, lines.find("the update is kept for the next start", failed))
        << lines;
    // The test's folder holds no main program: the attempt is what counts.
    EXPECT_NE(std::string::npos, lines.find("main program ", failed)) << lines;
    EXPECT_NE(std::string::npos, lines.find("run end", failed)) << lines;
}

// Writing the conflict list allocates; a failure there is the worker's to
// contain: the run still ends as a finished one (dialog ended, popup marker
// left), never with the process torn down before the main program restarts.
TEST_F(ProgressDialog, FailureWhileWritingTheConflictListStillEndsTheRun) {
    struct FailingListDlg : UpdateProgressDlg {
        bool WriteConflicts(UpdateJob&) override {
            ++writes;
            throw std::bad_alloc();
        }
        std::atomic<int> writes{0};
    };
    // The real worker reads the user's manifest: none may be left for it.
    DeleteFileA((ProductDataFolder(false) + "config\\updatef.conf").c_str());
    FailingListDlg dialog;
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1, dialog.writes);
    EXPECT_EQ("", ReadFileOr(popup));
}

// The dialog object can go while its worker still runs (its window destroyed
// first). The worker still writes the run log then: it is stopped before the
// log (or anything else it uses) is destroyed, so its lines reach the file.
TEST_F(ProgressDialog, WorkerStillRunningWhenTheDialogGoesKeepsItsRunLog) {
    struct Events {
        CHandle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        CHandle destroying{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    } events;
    struct LateListDlg : UpdateProgressDlg {
        explicit LateListDlg(Events& events) : m_events(events) {}
        // Set before any member of the dialog is destroyed.
        ~LateListDlg() override { SetEvent(m_events.destroying.Get()); }
        bool WriteConflicts(UpdateJob& job) override {
            Events& events = m_events;
            SetEvent(events.entered.Get());
            WaitForSingleObject(events.destroying.Get(), 30000);
            job.Log("conflict list written while the dialog goes");
            return true;
        }
        Events& m_events;
    };
    const std::string config = ProductDataFolder(false) + "config\\";
    // The real worker reads the user's manifest: none may be left for it.
    DeleteFileA((config + "updatef.conf").c_str());
    DeleteFileA((config + "stowlark.log").c_str());
    {
        LateListDlg dialog(events);
        ASSERT_TRUE(dialog.Create(UpdateProgressDlg::IDD));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.entered.Get(), 30000));
        dialog.DestroyWindow();
    }
    const std::string log = ReadFileOr(config + "stowlark.log");
    const size_t late = log.find("conflict list written while the dialog goes");
    EXPECT_NE(std::string::npos, late) << log;
    EXPECT_NE(std::string::npos, log.find("conflicts written: 0", late)) << log;
}

// Nothing would ever post the finished message: the run must end by itself,
// the way a finished one does.
TEST_F(ProgressDialog, WorkerThatCannotStartEndsTheRunAtOnce) {
    struct UnstartableDlg : ScriptedProgressDlg {
        int Start(unsigned, unsigned, SECURITY_ATTRIBUTES*) override { return kThreadCreateFailed; }
    };
    UnstartableDlg dialog;
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(0, dialog.runs);
    EXPECT_EQ("", ReadFileOr(popup));
}

TEST_F(ProgressDialog, DestroyingTheWindowRemovesAStartMarkerPlacedAgain) {
    ScriptedProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(UpdateProgressDlg::IDD));
    ASSERT_TRUE(WriteFile(startMarker, "placed again during the run"));
    dialog.DestroyWindow();
    EXPECT_FALSE(FileExists(startMarker));
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

// Windows calls the dialog procedure: an exception from a handler must end there,
// and the dialog must go on handling messages.
TEST(DialogFramework, ExceptionFromAHandlerStaysInTheDialog) {
    struct ThrowingDlg : CDialog {
        ThrowingDlg() : CDialog(IDD_UPDATE_PROGRESS) {}
        bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
            static const MessageHandler<ThrowingDlg> kMessages[] = {
                {WM_APP, &ThrowingDlg::OnThrow},
                {WM_APP + 1, &ThrowingDlg::OnCount},
            };
            return DispatchMessageTable(*this, kMessages, message, wParam, lParam, result) ||
                   CDialog::OnWndMsg(message, wParam, lParam, result);
        }
        LRESULT OnThrow(WPARAM, LPARAM) { throw std::bad_alloc(); }
        LRESULT OnCount(WPARAM, LPARAM) {
            ++handled;
            return TRUE;
        }
        int handled = 0;
    };
    RegisterCommonControls();
    ThrowingDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_UPDATE_PROGRESS));
    SendMessageW(dialog.m_hWnd, WM_APP, 0, 0);
    SendMessageW(dialog.m_hWnd, WM_APP + 1, 0, 0);
    EXPECT_EQ(1, dialog.handled);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    dialog.DestroyWindow();
}

// A plain dialog of the framework over the progress dialog's template: its
// OnInitDialog runs a step of the test, and WM_APP ends it with the result in
// wParam.
struct StepDlg : CDialog {
    explicit StepDlg(std::function<void(StepDlg&)> step, CWnd* parent = nullptr)
        : CDialog(IDD_UPDATE_PROGRESS, parent), m_step(std::move(step)) {}
    BOOL OnInitDialog() override {
        m_step(*this);
        return TRUE;
    }
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        static const MessageHandler<StepDlg> kMessages[] = {
            {WM_APP, &StepDlg::OnEnd},
            {WM_APP + 1, &StepDlg::OnEndLater},
            {WM_DESTROY, &StepDlg::OnDestroy},
            {WM_NCDESTROY, &StepDlg::OnDestroy},
        };
        return DispatchMessageTable(*this, kMessages, message, wParam, lParam, result) ||
               CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    LRESULT OnEnd(WPARAM wParam, LPARAM) {
        EndDialog(static_cast<INT_PTR>(wParam));
        return TRUE;
    }
    // Ends the dialog only after whatever the messages before this one posted.
    LRESULT OnEndLater(WPARAM wParam, LPARAM) {
        PostMessage(WM_APP, wParam);
        return TRUE;
    }
    // Counted, then left to the dialog manager.
    LRESULT OnDestroy(WPARAM, LPARAM) {
        ++destructionMessages;
        return FALSE;
    }
    std::function<void(StepDlg&)> m_step;
    std::atomic<int> destructionMessages{0};
};

// A quit message ends the modal loop of a dialog that does not hold it, as the
// system's dialog box does: the window goes, and the quit is posted again for
// the loop around it.
TEST(DialogFramework, QuitMessageEndsAPlainDialogAndIsPostedAgain) {
    RegisterCommonControls();
    StepDlg dialog([](StepDlg&) { PostQuitMessage(4); });
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(4, TakeQuitMessage());
}

// Another program may post a close or destruction message to a dialog, or send
// one from another thread. A posted close request is dropped; a sent one is
// what the system sends, and ends a plain dialog with IDCANCEL. A destruction
// message reaches the handlers only from the dialog's own DestroyWindow: the
// WM_DESTROY and WM_NCDESTROY counted are that destruction's two.
TEST(DialogFramework, OnlyTheSystemsCloseAndTheOwnDestructionReachADialog) {
    const struct {
        const char* what;
        UINT message;
        bool post;
        INT_PTR result;
    } cases[] = {
        {"close posted", WM_CLOSE, true, 42},
        {"close sent", WM_CLOSE, false, IDCANCEL},
        {"destroy posted", WM_DESTROY, true, 42},
        {"destroy sent", WM_DESTROY, false, 42},
        {"final destroy posted", WM_NCDESTROY, true, 42},
        {"final destroy sent", WM_NCDESTROY, false, 42},
    };
    RegisterCommonControls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread other;
        StepDlg dialog([&](StepDlg& self) {
            other = std::thread([&c, window = self.m_hWnd] {
                WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 30000);
                if (c.post)
                    PostMessageW(window, c.message, 0, 0);
                else
                    SendMessageTimeoutW(window, c.message, 0, 0, SMTO_NORMAL, 30000, nullptr);
                PostMessageW(window, WM_APP + 1, 42, 0);
            });
        });
        EXPECT_EQ(c.result, dialog.DoModal());
        other.join();
        EXPECT_EQ(2, dialog.destructionMessages);
        EXPECT_EQ(nullptr, dialog.m_hWnd);
    }
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// EndDialog ends the modal loop with its result: called while the dialog is
// created, from a handler that the loop dispatched, or for a message that
// another thread sent (handled inside the loop's wait for messages). Meanwhile
// the parent takes no input; it is enabled again once the dialog has ended.
TEST(DialogFramework, EndDialogEndsTheLoopWithItsResultAndTheParentIsEnabledAgain) {
    enum class From { Creation, Handler, OtherThread };
    RegisterCommonControls();
    CWnd parent;
    parent.m_hWnd =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE_PROGRESS),
                           nullptr, PlainDialogProc, 0);
    ASSERT_NE(nullptr, parent.m_hWnd);
    for (const From from : {From::Creation, From::Handler, From::OtherThread}) {
        SCOPED_TRACE(static_cast<int>(from));
        bool parentEnabled = true;
        std::atomic<bool> woken{false};
        std::thread sender;
        StepDlg dialog(
            [&](StepDlg& self) {
                parentEnabled = IsWindowEnabled(parent.m_hWnd) != FALSE;
                if (from == From::Creation)
                    self.EndDialog(42);
                if (from == From::Handler)
                    self.PostMessage(WM_APP, 42);
                if (from != From::OtherThread)
                    return;
                // A loop still waiting long after is woken, so the test fails
                // rather than hangs.
                sender = std::thread([&woken, window = self.m_hWnd] {
                    WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 30000);
                    SendMessageTimeoutW(window, WM_APP, 42, 0, SMTO_NORMAL, 30000, nullptr);
                    if (!WaitUntil([&] { return !IsWindow(window); }, 10000))
                        woken = PostMessageW(window, WM_NULL, 0, 0) != FALSE;
                });
            },
            &parent);
        EXPECT_EQ(42, dialog.DoModal());
        if (sender.joinable())
            sender.join();
        EXPECT_FALSE(woken) << "the loop went on waiting after EndDialog";
        EXPECT_FALSE(parentEnabled);
        EXPECT_TRUE(IsWindowEnabled(parent.m_hWnd));
        EXPECT_EQ(nullptr, dialog.m_hWnd);
    }
    DestroyWindow(parent.m_hWnd);
}

// The host's template is checked on a window of its own, since creating the
// host itself runs an update.
TEST(HostDialog, TemplateHasTheCaptionStylesAndControls) {
    const HWND window =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STOWLARK_DIALOG),
                           nullptr, PlainDialogProc, 0);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(L"Stowlark", WindowText(window));
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & DS_MODALFRAME);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    RECT client;
    GetClientRect(window, &client);
    const RECT size = DialogUnits(window, 0, 0, 320, 200);
    EXPECT_EQ(size.right, client.right);
    EXPECT_EQ(size.bottom, client.bottom);

    EXPECT_EQ(L"OK", WindowText(GetDlgItem(window, IDOK)));
    EXPECT_EQ(BS_DEFPUSHBUTTON, GetWindowLongW(GetDlgItem(window, IDOK), GWL_STYLE) & BS_TYPEMASK);
    EXPECT_EQ(L"Cancel", WindowText(GetDlgItem(window, IDCANCEL)));
    const HWND text = FindWindowExW(window, nullptr, L"Static", nullptr);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(SS_CENTER, GetWindowLongW(text, GWL_STYLE) & SS_TYPEMASK);
    DestroyWindow(window);
}

TEST(HostDialog, AnswersTheDragIconQueryWithTheApplicationIcon) {
    struct IdleHost : CStowlarkDlg {
        BOOL OnInitDialog() override { return TRUE; }
    };
    IdleHost host;
    ASSERT_TRUE(host.Create(IDD_STOWLARK_DIALOG));
    const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(reinterpret_cast<LRESULT>(icon), SendMessageW(host.m_hWnd, WM_QUERYDRAGICON, 0, 0));
    host.DestroyWindow();
}

} // namespace
