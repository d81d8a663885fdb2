/*
 * Creates or opens the mutex without asking for ownership, then tries to take it with a zero
 * timeout; the destructor releases it only if that succeeded.
 */
#include "platform/NamedMutex.h"

CNamedMutex::CNamedMutex(const wchar_t* name) : m_mutex(CreateMutexW(nullptr, FALSE, name)) {
    if (!m_mutex) {
        m_nameTaken = GetLastError() == ERROR_INVALID_HANDLE;
        return;
    }
    const DWORD waited = WaitForSingleObject(m_mutex.Get(), 0);
    m_owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

CNamedMutex::~CNamedMutex() {
    if (m_owned)
        ReleaseMutex(m_mutex.Get());
}
