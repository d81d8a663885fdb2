/*
 * Looks for another process by taking a fresh list of process ids and comparing the base name of
 * each one's first module. IsOtherProcessRunning skips its own id and stops at the first match. A
 * process that cannot be opened or examined counts as no match, and a failed listing gives false.
 */
#include "platform/ProcessList.h"

#include "platform/UniqueHandle.h"

#include <windows.h>
#include <psapi.h>

#include <vector>

// Every process id the system reports. The table grows until the system returns
// fewer bytes than it holds, so no process is left unexamined however many run.
static std::vector<DWORD> AllProcessIds() {
    std::vector<DWORD> ids(1024);
    for (;;) {
        const DWORD tableBytes = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        DWORD returnedBytes = 0;
        if (!EnumProcesses(ids.data(), tableBytes, &returnedBytes))
            return {};
        // A completely filled table may have been cut short: 1024 ids fill 4096 bytes, and a
        // return of 4096 leads to a retry with 2048 ids.
        if (returnedBytes < tableBytes) {
            ids.resize(returnedBytes / sizeof(DWORD));
            return ids;
        }
        ids.resize(ids.size() * 2);
    }
}

static bool EqualIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

static bool ProcessHasBaseName(DWORD id, const char* baseName) {
    CHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process)
        return false;
    HMODULE executable = nullptr;
    DWORD needed = 0;
    // There is room for one module handle only, which is enough because the first module listed is
    // the executable.
    if (!EnumProcessModules(process.Get(), &executable, sizeof(executable), &needed))
        return false;
    char name[MAX_PATH + 1] = {};
    GetModuleBaseNameA(process.Get(), executable, name, MAX_PATH);
    return EqualIgnoringAsciiCase(name, baseName);
}

bool IsOtherProcessRunning(const char* baseName) {
    const DWORD self = GetCurrentProcessId();
    for (const DWORD id : AllProcessIds()) {
        if (id != self && ProcessHasBaseName(id, baseName))
            return true;
    }
    return false;
}
