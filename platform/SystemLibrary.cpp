/*
 * Keeps library loading to the system folder, first through the loader's own search flag and,
 * where that load fails, through a full path.
 */
#include "platform/SystemLibrary.h"

#include <string>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

void RestrictDllSearchToSystemFolder() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    // Looked up at run time, because a direct import would keep the program from starting on
    // systems that lack the function.
    const auto setDefault = GetLibraryFunction<SetDefaultDllDirectoriesFn>(
        GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (setDefault != nullptr)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

static std::wstring SystemFolderPath(const wchar_t* name) {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = GetSystemDirectoryW(&folder[0], static_cast<UINT>(folder.size()));
        if (length == 0)
            return {};
        // A result not below the buffer size is the size needed, terminator included, and leads to
        // another try.
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(length);
    }
    return folder + L"\\" + name;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library != nullptr)
        return library;
    // Systems without the search flag refuse it; a full path into the system
    // folder gives the same guarantee there.
    const std::wstring fullPath = SystemFolderPath(name);
    if (fullPath.empty())
        return nullptr;
    // With this flag the library's own dependencies are searched for from its folder instead of
    // the program's.
    return LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
