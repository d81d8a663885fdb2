#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <memory>

class CQMThreadBase;

// A thread procedure of the run-time library's form.
using ThreadProc = unsigned(__stdcall*)(void* param);

// What a thread started by StartWithProc receives as its argument.
struct ThreadProcParam {
    void* pParam;          // the caller's value, from the first StartWithProc
    CQMThreadBase* pOwner; // the object that started the thread
};

// Results of Start and StartWithProc.
enum ThreadStartResult : int {
    kThreadStarted = 0,
    kThreadAlreadyHeld = 1, // nothing was done
    kThreadCreateFailed = 2,
    kNoThreadProc = 3, // StartWithProc only; nothing was done
};

// Owns at most one thread and the stop event of its latest start. A derived
// class overrides Run; Start runs it on a new thread. Destroying the object
// gives a thread that still runs the stop signal and 2000 ms, then ends it by
// force. A derived class whose Run uses its own members stops the thread in its
// own destructor, before they go. Start, StartWithProc, Stop and the destructor
// belong to the thread that owns the object.
class CQMThreadBase {
public:
    // What the destructor gives a thread that still runs.
    static constexpr DWORD kDestructionWaitMs = 2000;

    CQMThreadBase() = default;
    virtual ~CQMThreadBase();
    CQMThreadBase(const CQMThreadBase&) = delete;
    CQMThreadBase& operator=(const CQMThreadBase&) = delete;

    // creationFlags: 0 runs the thread at once, CREATE_SUSPENDED leaves it to
    // the caller to resume. stackSize 0 is the default size.
    virtual int Start(unsigned creationFlags = 0, unsigned stackSize = 0,
                      SECURITY_ATTRIBUTES* security = nullptr);
    // Runs threadProc instead of Run, with a ThreadProcParam as its argument.
    // Such a thread does not release its handle when it ends: the object holds
    // it until Stop or destruction.
    virtual int StartWithProc(ThreadProc threadProc, void* param, unsigned creationFlags = 0,
                              unsigned stackSize = 0, SECURITY_ATTRIBUTES* security = nullptr);
    // Signals the stop event and waits up to timeoutMs for the thread; a thread
    // that has not ended by then is terminated with exitCode. With deleteSelf
    // (heap objects only) the object deletes itself once a thread was held.
    // Returns exitCode.
    virtual unsigned Stop(unsigned exitCode, bool deleteSelf, DWORD timeoutMs);
    // The thread's work; its result is the thread's exit code.
    virtual unsigned Run();

protected:
    static unsigned __stdcall ThreadEntry(void* object);

    // The only fields that two threads write: the owner when it starts or stops
    // the thread, the thread itself when Run has returned. Whoever takes the
    // handle out by exchange closes it; nobody else touches it.
    std::atomic<HANDLE> m_hThread{nullptr};
    std::atomic<unsigned> m_nThreadId{0};
    std::unique_ptr<ThreadProcParam> m_pProcParam;
    // Manual reset, set by Stop. Run may test it to end early; nothing forces
    // it to.
    CHandle m_hStopEvent;

private:
    bool ReplaceStopEvent();
    int CreateThread(ThreadProc procedure, void* argument, unsigned creationFlags,
                     unsigned stackSize, SECURITY_ATTRIBUTES* security);
};
