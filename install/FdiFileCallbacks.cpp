/*
 * Translates the run-time library's open flags into CreateFileA arguments and carries the handle
 * as an INT_PTR through reading, writing, seeking and closing, with the handle's own file position
 * as the only link between calls.
 */
#include "install/FdiFileCallbacks.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

DWORD AccessOf(int flags) {
    if (flags & _O_RDWR)
        return GENERIC_READ | GENERIC_WRITE;
    // _O_RDONLY is zero and has no bit to test, so reading is what remains.
    return (flags & _O_WRONLY) ? GENERIC_WRITE : GENERIC_READ;
}

DWORD DispositionOf(int flags) {
    if (!(flags & _O_CREAT))
        return (flags & _O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING;
    // Tested before _O_TRUNC: _O_CREAT | _O_EXCL | _O_TRUNC gives CREATE_NEW, which fails on an
    // existing file instead of emptying it.
    if (flags & _O_EXCL)
        return CREATE_NEW;
    return (flags & _O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
}

DWORD AttributesOf(int flags, int permission) {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if ((flags & _O_CREAT) && !(permission & _S_IWRITE))
        attributes = FILE_ATTRIBUTE_READONLY;
    if (flags & _O_SEQUENTIAL)
        attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
    return attributes;
}

HANDLE HandleOf(INT_PTR file) {
    return reinterpret_cast<HANDLE>(file);
}

} // namespace

INT_PTR OpenFdiFile(const char* path, int flags, int permission) {
    const HANDLE file =
        CreateFileA(path, AccessOf(flags), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    DispositionOf(flags), AttributesOf(flags, permission), nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<INT_PTR>(file);
}

FNREAD(ReadFdiFile) {
    DWORD done = 0;
    // At the end of the file ReadFile succeeds with done at 0, which stays distinct from a
    // failure.
    return ReadFile(HandleOf(hf), pv, cb, &done, nullptr) ? done : static_cast<UINT>(-1);
}

// A short count is a failure: on a full drive the system can report the last
// partial write as a success, and the library would keep the member cut short.
FNWRITE(WriteFdiFile) {
    DWORD done = 0;
    if (!WriteFile(HandleOf(hf), pv, cb, &done, nullptr) || done != cb)
        return static_cast<UINT>(-1);
    return done;
}

FNCLOSE(CloseFdiFile) {
    return CloseHandle(HandleOf(hf)) ? 0 : -1;
}

FNSEEK(SeekFdiFile) {
    // SEEK_SET, SEEK_CUR and SEEK_END equal FILE_BEGIN, FILE_CURRENT and FILE_END, so seektype
    // passes unchanged.
    const DWORD position = SetFilePointer(HandleOf(hf), dist, nullptr, seektype);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    return static_cast<long>(position);
}
