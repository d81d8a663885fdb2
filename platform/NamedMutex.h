#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

// Ownership of a named mutex, taken without waiting when the object is made
// and held by the thread that made it until the object goes. Other processes
// see only whether someone owns it: a handle that a process merely keeps open
// blocks nobody.
class CNamedMutex {
public:
    explicit CNamedMutex(const wchar_t* name);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // True when this thread owns the mutex. One whose owner ended without
    // releasing it was free to take.
    bool IsOwned() const { return m_owned; }
    // True when the name belongs to an object of another kind (an event, a
    // semaphore, ...), so that no mutex of that name can be had.
    bool IsNameTakenByOtherObject() const { return m_nameTaken; }

private:
    CHandle m_mutex;
    bool m_owned = false;
    bool m_nameTaken = false;
};
