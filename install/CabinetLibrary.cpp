/*
 * Binds the decompressor's entry points at run time and ends a context through them.
 */
#include "install/CabinetLibrary.h"

#include "platform/SystemLibrary.h"

CCabinetLibrary::CCabinetLibrary() : m_library(LoadSystemLibrary(L"cabinet.dll")) {
    const HMODULE library = m_library.Get();
    const auto create = GetLibraryFunction<decltype(&FDICreate)>(library, "FDICreate");
    const auto isCabinet = GetLibraryFunction<decltype(&FDIIsCabinet)>(library, "FDIIsCabinet");
    const auto copy = GetLibraryFunction<decltype(&FDICopy)>(library, "FDICopy");
    const auto destroy = GetLibraryFunction<decltype(&FDIDestroy)>(library, "FDIDestroy");
    // IsLoaded tests fdiCreate alone, so no member is set until all four lookups have succeeded.
    if (!create || !isCabinet || !copy || !destroy)
        return;
    fdiCreate = create;
    fdiIsCabinet = isCabinet;
    fdiCopy = copy;
    fdiDestroy = destroy;
}

const CCabinetLibrary& CCabinetLibrary::Instance() {
    static const CCabinetLibrary library;
    return library;
}

bool CFdiContext::Destroy() {
    if (m_context == nullptr)
        return false;
    const bool destroyed = m_library.fdiDestroy(m_context) != FALSE;
    // Cleared even when the library reports failure, so the destructor's later call does not
    // destroy the context twice.
    m_context = nullptr;
    return destroyed;
}
