// The worker-thread base with real threads: starts, stops, time-outs and exit
// codes.
#include "app/QMThreadBase.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>

namespace {

// The body is owned by the test, not by the object: a thread that the base ends
// by force may still be inside it while the object is being destroyed.
using ThreadBody = std::function<unsigned()>;

class ProbeThread : public CQMThreadBase {
public:
    explicit ProbeThread(const ThreadBody* body = nullptr) : m_body(body) {}

    unsigned Run() override {
        ++runs;
        return m_body != nullptr ? (*m_body)() : CQMThreadBase::Run();
    }

    HANDLE HeldThread() const { return m_hThread.load(); }
    unsigned HeldThreadId() const { return m_nThreadId.load(); }
    HANDLE StopEvent() const { return m_hStopEvent.Get(); }
    const ThreadProcParam* ProcParam() const { return m_pProcParam.get(); }

    // A handle of our own on the held thread, to wait for it and read its exit
    // code after the object has let go of its own.
    CHandle DuplicateHeld() const {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), HeldThread(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return CHandle(copy);
    }

    std::atomic<int> runs{0};

private:
    const ThreadBody* m_body;
};

CHandle MakeEvent(bool manualReset = true) {
    return CHandle(CreateEventW(nullptr, manualReset, FALSE, nullptr));
}

bool IsSignalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

DWORD ExitCodeAfterEnd(const CHandle& thread) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 10000));
    DWORD code = 12345;
    GetExitCodeThread(thread.Get(), &code);
    return code;
}

// A body that waits until `release` is set and then returns `code`.
ThreadBody WaitsFor(const CHandle& release, unsigned code) {
    const HANDLE event = release.Get();
    return [event, code] {
        WaitForSingleObject(event, INFINITE);
        return code;
    };
}

// A body that sets `started` and then runs on, whatever the stop event says.
ThreadBody RunsOnAfterSetting(const CHandle& started) {
    const HANDLE event = started.Get();
    return [event] {
        SetEvent(event);
        for (;;)
            Sleep(50);
        return 0u;
    };
}

// Waits until the thread that Start created has released its handle.
bool WaitUntilIdle(const ProbeThread& thread) {
    return testing_support::WaitUntil([&] { return thread.HeldThread() == nullptr; }, 5000, 5);
}

TEST(QMThreadBase, SecondStartWhileHeldDoesNothing) {
    CHandle release = MakeEvent();
    const ThreadBody body = WaitsFor(release, 7u);
    ProbeThread thread(&body);
    ASSERT_EQ(kThreadStarted, thread.Start());
    const HANDLE stopEvent = thread.StopEvent();
    CHandle running = thread.DuplicateHeld();
    EXPECT_NE(0u, thread.HeldThreadId());

    EXPECT_EQ(kThreadAlreadyHeld, thread.Start());
    EXPECT_EQ(stopEvent, thread.StopEvent());

    SetEvent(release.Get());
    EXPECT_EQ(7u, ExitCodeAfterEnd(running));
    EXPECT_EQ(1, thread.runs);
}

TEST(QMThreadBase, ThreadReleasesItselfAndTheNextStartGetsAFreshStopEvent) {
    ProbeThread thread;
    ASSERT_EQ(kThreadStarted, thread.Start());
    ASSERT_TRUE(WaitUntilIdle(thread));
    EXPECT_EQ(0u, thread.HeldThreadId());
    SetEvent(thread.StopEvent());

    ASSERT_EQ(kThreadStarted, thread.Start());
    EXPECT_FALSE(IsSignalled(thread.StopEvent()));
    ASSERT_TRUE(WaitUntilIdle(thread));
    EXPECT_EQ(2, thread.runs);
}

// A Run that returns at once may end before Start has stored the handle; the
// object must still end up idle, every time.
TEST(QMThreadBase, InstantRunsNeverLeaveAHandleBehind) {
    ProbeThread thread;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(kThreadStarted, thread.Start()) << "start " << i;
        ASSERT_TRUE(WaitUntilIdle(thread)) << "start " << i;
    }
    EXPECT_EQ(200, thread.runs);
}

// Started suspended, so that our copy of the handle is taken before the thread
// can end and release its own.
TEST(QMThreadBase, ExitCodeIsWhatRunReturned) {
    for (const unsigned code : {1u, 4000000000u}) {
        SCOPED_TRACE(code);
        const ThreadBody body = [code] { return code; };
        ProbeThread thread(&body);
        ASSERT_EQ(kThreadStarted, thread.Start(CREATE_SUSPENDED));
        CHandle running = thread.DuplicateHeld();
        ResumeThread(running.Get());
        EXPECT_EQ(code, ExitCodeAfterEnd(running));
    }
}

// The thread procedure is called by the system: an exception from Run ends there,
// and the object is idle again as after any other end of Run.
TEST(QMThreadBase, ExceptionFromRunEndsTheThreadQuietly) {
    const ThreadBody body = []() -> unsigned { throw std::bad_alloc(); };
    ProbeThread thread(&body);
    ASSERT_EQ(kThreadStarted, thread.Start(CREATE_SUSPENDED));
    CHandle running = thread.DuplicateHeld();
    ResumeThread(running.Get());
    EXPECT_EQ(0u, ExitCodeAfterEnd(running));
    EXPECT_EQ(nullptr, thread.HeldThread());
    EXPECT_EQ(kThreadStarted, thread.Start());
}

TEST(QMThreadBase, SuspendedStartWaitsForTheCaller) {
    ProbeThread thread;
    ASSERT_EQ(kThreadStarted, thread.Start(CREATE_SUSPENDED));
    Sleep(100);
    EXPECT_EQ(0, thread.runs);
    CHandle running = thread.DuplicateHeld();
    ResumeThread(running.Get());
    EXPECT_EQ(0u, ExitCodeAfterEnd(running)); // the base Run's result
    EXPECT_EQ(1, thread.runs);
}

TEST(QMThreadBase, StopOnAnIdleObjectOnlyReturnsTheCode) {
    ProbeThread thread;
    EXPECT_EQ(42u, thread.Stop(42, false, 0));
    EXPECT_EQ(nullptr, thread.StopEvent());
    EXPECT_EQ(nullptr, thread.HeldThread());

    // deleteSelf is not acted on without a thread: the object is still ours.
    struct Counted : ProbeThread {
        explicit Counted(int* deaths) : deaths(deaths) {}
        ~Counted() override { ++*deaths; }
        int* deaths;
    };
    int deaths = 0;
    auto* heap = new Counted(&deaths);
    EXPECT_EQ(5u, heap->Stop(5, true, 0));
    EXPECT_EQ(0, deaths);
    delete heap;
    EXPECT_EQ(1, deaths);
}

TEST(QMThreadBase, StopSignalsAndWaitsForACooperativeThread) {
    ProbeThread* self = nullptr;
    const ThreadBody body = [&] {
        WaitForSingleObject(self->StopEvent(), INFINITE);
        return 9u;
    };
    ProbeThread thread(&body);
    self = &thread;
    ASSERT_EQ(kThreadStarted, thread.Start());
    CHandle running = thread.DuplicateHeld();

    EXPECT_EQ(3u, thread.Stop(3, false, 10000));
    EXPECT_EQ(9u, ExitCodeAfterEnd(running));
    EXPECT_EQ(nullptr, thread.HeldThread());
    EXPECT_EQ(0u, thread.HeldThreadId());
    EXPECT_TRUE(IsSignalled(thread.StopEvent()));
}

TEST(QMThreadBase, StopWithTimeOutZeroTerminatesAtOnce) {
    CHandle started = MakeEvent();
    const ThreadBody body = RunsOnAfterSetting(started);
    ProbeThread thread(&body);
    ASSERT_EQ(kThreadStarted, thread.Start());
    CHandle running = thread.DuplicateHeld();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.Get(), 10000));

    EXPECT_EQ(77u, thread.Stop(77, false, 0));
    EXPECT_EQ(77u, ExitCodeAfterEnd(running));
    EXPECT_EQ(nullptr, thread.HeldThread());
}

TEST(QMThreadBase, StopWithDeleteSelfDestroysAHeapObject) {
    struct Counted : ProbeThread {
        using ProbeThread::ProbeThread;
        ~Counted() override { ++*deaths; }
        int* deaths = nullptr;
    };
    CHandle started = MakeEvent();
    const ThreadBody body = RunsOnAfterSetting(started);
    int deaths = 0;
    auto* heap = new Counted(&body);
    heap->deaths = &deaths;
    ASSERT_EQ(kThreadStarted, heap->Start());
    CHandle running = heap->DuplicateHeld();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.Get(), 10000));
    EXPECT_EQ(6u, heap->Stop(6, true, 0));
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(6u, ExitCodeAfterEnd(running));
}

TEST(QMThreadBase, DestructionEndsAThreadThatIgnoresTheStopAfter2000Ms) {
    CHandle started = MakeEvent();
    const ThreadBody body = RunsOnAfterSetting(started);
    auto* const thread = new ProbeThread(&body);
    ASSERT_EQ(kThreadStarted, thread->Start());
    CHandle running = thread->DuplicateHeld();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.Get(), 10000));
    const ULONGLONG before = GetTickCount64();
    delete thread;
    const ULONGLONG elapsed = GetTickCount64() - before;
    EXPECT_GE(elapsed, 1900u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(running.Get(), 0));
    EXPECT_EQ(0u, ExitCodeAfterEnd(running));
}

TEST(QMThreadBase, DestructionWaitsForAThreadThatEndsInTime) {
    CHandle started = MakeEvent();
    const ThreadBody body = [&] {
        SetEvent(started.Get());
        Sleep(300);
        return 8u;
    };
    CHandle running;
    {
        ProbeThread thread(&body);
        ASSERT_EQ(kThreadStarted, thread.Start());
        running = thread.DuplicateHeld();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.Get(), 10000));
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(running.Get(), 0));
    EXPECT_EQ(8u, ExitCodeAfterEnd(running));
}

// Arguments of the latest thread procedure started by StartWithProc.
std::atomic<const ThreadProcParam*> g_receivedRecord{nullptr};
std::atomic<void*> g_receivedValue{nullptr};

unsigned __stdcall RecordingProc(void* argument) {
    auto* const record = static_cast<const ThreadProcParam*>(argument);
    g_receivedRecord = record;
    g_receivedValue = record->pParam;
    return 21;
}

TEST(QMThreadBase, StartWithProcKeepsItsFirstRecordAndItsHandle) {
    int first = 0;
    int second = 0;
    ProbeThread thread;
    ASSERT_EQ(kThreadStarted, thread.StartWithProc(RecordingProc, &first));
    CHandle running = thread.DuplicateHeld();
    EXPECT_EQ(21u, ExitCodeAfterEnd(running));
    EXPECT_EQ(&first, g_receivedValue.load());
    ASSERT_NE(nullptr, thread.ProcParam());
    EXPECT_EQ(thread.ProcParam(), g_receivedRecord.load());
    EXPECT_EQ(&thread, thread.ProcParam()->pOwner);
    EXPECT_EQ(0, thread.runs);

    // The ended thread did not pass through ThreadEntry: its handle is still held.
    EXPECT_NE(nullptr, thread.HeldThread());
    EXPECT_EQ(kThreadAlreadyHeld, thread.Start());
    EXPECT_EQ(kThreadAlreadyHeld, thread.StartWithProc(RecordingProc, &second));
    EXPECT_EQ(0u, thread.Stop(0, false, 1000));

    ASSERT_EQ(kThreadStarted, thread.StartWithProc(RecordingProc, &second));
    running = thread.DuplicateHeld();
    EXPECT_EQ(21u, ExitCodeAfterEnd(running));
    EXPECT_EQ(&first, g_receivedValue.load());
}

TEST(QMThreadBase, StartWithProcWithoutAProcedureComesBeforeEveryOtherTest) {
    ProbeThread idle;
    EXPECT_EQ(kNoThreadProc, idle.StartWithProc(nullptr, nullptr));
    EXPECT_EQ(nullptr, idle.StopEvent());
    EXPECT_EQ(nullptr, idle.ProcParam());

    CHandle release = MakeEvent();
    const ThreadBody body = WaitsFor(release, 0u);
    ProbeThread busy(&body);
    ASSERT_EQ(kThreadStarted, busy.Start());
    EXPECT_EQ(kNoThreadProc, busy.StartWithProc(nullptr, nullptr));
    SetEvent(release.Get());
}

} // namespace
