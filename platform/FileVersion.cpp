/*
 * Reads the version resource of the running module from memory, finds the fixed block by its
 * signature and formats its four 16-bit numbers. A missing resource or block gives an empty
 * string.
 */
#include "platform/FileVersion.h"

#include <windows.h>

namespace {

// The fixed part of the version resource follows its key, aligned to four
// bytes; its signature marks it.
const VS_FIXEDFILEINFO* FindFixedInfo(const BYTE* data, DWORD size) {
    // The bound keeps a whole structure inside the resource: at 52 bytes each, a resource of 60
    // bytes is tried at offsets 0, 4 and 8.
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        const auto* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
        if (info->dwSignature == VS_FFI_SIGNATURE)
            return info;
    }
    return nullptr;
}

} // namespace

std::string ProgramFileVersion() {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (found == nullptr)
        return {};
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    if (data == nullptr)
        return {};
    const VS_FIXEDFILEINFO* info = FindFixedInfo(data, SizeofResource(module, found));
    if (info == nullptr)
        return {};
    // Each DWORD packs two numbers, high word first: 0x00020005 gives "2.5".
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}
