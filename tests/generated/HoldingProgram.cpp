// Holds one file open the way another program on the machine might, for as
// long as it lives: HoldingProgram <sharing> <ready file> <file>, where the
// sharing is "none", "read", "readwrite" or "all" (reading, writing and
// deletion). Once the file is open it creates the ready file; the test ends it.
#include <windows.h>

#include <cwchar>

static DWORD SharingOf(const wchar_t* name) {
    if (std::wcscmp(name, L"read") == 0)
        return FILE_SHARE_READ;
    if (std::wcscmp(name, L"readwrite") == 0)
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (std::wcscmp(name, L"all") == 0)
        return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 2;
    const HANDLE file = CreateFileW(argv[3], GENERIC_READ, SharingOf(argv[1]), nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 4;
    CloseHandle(ready);
    Sleep(INFINITE);
    CloseHandle(file);
    return 0;
}
