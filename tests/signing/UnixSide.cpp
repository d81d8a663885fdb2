/*
 * Bridges a Windows test program to Unix programs under Wine: UnixPath converts paths, Quoted
 * wraps them and StartUnixProgram launches the finished command line without waiting for it to
 * end.
 */
#include "tests/signing/UnixSide.h"

#include "platform/AnsiText.h"

#include <windows.h>

namespace signing_testing {

std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr)
        return {};
    char* unix = toUnix(AnsiToWide(path).c_str());
    if (unix == nullptr)
        return {};
    std::string result = unix;
    // Wine allocates the name on the process heap, so it goes back there, after result has copied
    // it.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool StartUnixProgram(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes a writable buffer, hence the copy.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

} // namespace signing_testing
