#pragma once

#include <windows.h>

// Libraries that are not among the system's known DLLs are loaded from the
// system folder only: the program runs from a folder whose content it replaces
// from downloaded packages, so a DLL lying beside it must never be picked up.

// Restricts the default DLL search of the whole process to the system folder,
// where the system offers it. Call first thing at start-up.
void RestrictDllSearchToSystemFolder();

// Loads the named library from the system folder; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

template <typename Function> Function GetLibraryFunction(HMODULE library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
