#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <fdi.h>

// The system cabinet library's decompressor, loaded at run time from the system
// folder only: a "cabinet.dll" lying beside the program (which replaces files in
// its own folder) must never be picked up, so the program does not import it.
class CCabinetLibrary {
public:
    // The one instance of the process, loaded on first use and kept: under Wine,
    // loading the library costs more than extracting a small package.
    static const CCabinetLibrary& Instance();

    CCabinetLibrary();
    CCabinetLibrary(const CCabinetLibrary&) = delete;
    CCabinetLibrary& operator=(const CCabinetLibrary&) = delete;

    // False when the library or one of its entry points is missing; the entry
    // points are then all null.
    bool IsLoaded() const { return fdiCreate != nullptr; }

    decltype(&FDICreate) fdiCreate = nullptr;
    decltype(&FDIIsCabinet) fdiIsCabinet = nullptr;
    decltype(&FDICopy) fdiCopy = nullptr;
    decltype(&FDIDestroy) fdiDestroy = nullptr;

private:
    CLibraryHandle m_library;
};

// An owned decompressor context of one extraction.
class CFdiContext {
public:
    CFdiContext(const CCabinetLibrary& library, HFDI context)
        : m_library(library), m_context(context) {}
    ~CFdiContext() { Destroy(); }
    CFdiContext(const CFdiContext&) = delete;
    CFdiContext& operator=(const CFdiContext&) = delete;

    explicit operator bool() const { return m_context != nullptr; }
    HFDI Get() const { return m_context; }
    // The library's own verdict on releasing the context; false when none is held.
    bool Destroy();

private:
    const CCabinetLibrary& m_library;
    HFDI m_context;
};
