#include "app/QMThreadBase.h"

#include <process.h>

#include <new>

CQMThreadBase::~CQMThreadBase() {
    Stop(0, false, kDestructionWaitMs);
    m_hStopEvent.Close();
    m_pProcParam.reset();
}

int CQMThreadBase::Start(unsigned creationFlags, unsigned stackSize,
                         SECURITY_ATTRIBUTES* security) {
    if (m_hThread.load() != nullptr)
        return kThreadAlreadyHeld;
    if (!ReplaceStopEvent())
        return kThreadCreateFailed;
    return CreateThread(ThreadEntry, this, creationFlags, stackSize, security);
}

int CQMThreadBase::StartWithProc(ThreadProc threadProc, void* param, unsigned creationFlags,
                                 unsigned stackSize, SECURITY_ATTRIBUTES* security) {
    if (threadProc == nullptr)
        return kNoThreadProc;
    if (m_hThread.load() != nullptr)
        return kThreadAlreadyHeld;
    if (!ReplaceStopEvent())
        return kThreadCreateFailed;
    if (!m_pProcParam) {
        m_pProcParam.reset(new (std::nothrow) ThreadProcParam{param, this});
        if (!m_pProcParam)
            return kThreadCreateFailed;
    }
    return CreateThread(threadProc, m_pProcParam.get(), creationFlags, stackSize, security);
}

bool CQMThreadBase::ReplaceStopEvent() {
    m_hStopEvent.Attach(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return m_hStopEvent.IsValid();
}

// The thread is created suspended and let go only once its handle is stored:
// a thread that returned from Run before the store would otherwise find no
// handle to release, and the object would hold the handle of an ended thread.
int CQMThreadBase::CreateThread(ThreadProc procedure, void* argument, unsigned creationFlags,
                                unsigned stackSize, SECURITY_ATTRIBUTES* security) {
    unsigned threadId = 0;
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(
        security, stackSize, procedure, argument, creationFlags | CREATE_SUSPENDED, &threadId));
    if (thread == nullptr)
        return kThreadCreateFailed;
    m_nThreadId = threadId;
    m_hThread = thread;
    if ((creationFlags & CREATE_SUSPENDED) == 0)
        ResumeThread(thread);
    return kThreadStarted;
}

unsigned CQMThreadBase::Stop(unsigned exitCode, bool deleteSelf, DWORD timeoutMs) {
    CHandle thread(m_hThread.exchange(nullptr));
    if (!thread)
        return exitCode;
    SetEvent(m_hStopEvent.Get());
    if (WaitForSingleObject(thread.Get(), timeoutMs) != WAIT_OBJECT_0)
        TerminateThread(thread.Get(), exitCode);
    thread.Close();
    m_nThreadId = 0;
    if (deleteSelf)
        delete this;
    return exitCode;
}

unsigned CQMThreadBase::Run() {
    return 0;
}

// Windows calls this procedure; no exception may leave it.
unsigned __stdcall CQMThreadBase::ThreadEntry(void* object) {
    auto* const self = static_cast<CQMThreadBase*>(object);
    if (self == nullptr)
        return 1;
    unsigned exitCode = 0;
    try {
        exitCode = self->Run();
    } catch (...) {
        exitCode = 0;
    }
    // Once the handle is out, the owner may destroy the object at any moment:
    // the exchange is the last access to it.
    self->m_nThreadId = 0;
    CHandle ownHandle(self->m_hThread.exchange(nullptr));
    return exitCode;
}
