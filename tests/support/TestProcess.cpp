/*
 * Starts child processes, waits for them with a time limit and finds running ones by name. The
 * constructor leaves m_process null when the start fails, and the other methods test for that.
 * RunProgram ties the pieces together: its local child is destroyed on return, which ends a
 * program that ran past its limit.
 */
#include "tests/support/TestProcess.h"

#include "platform/UniqueHandle.h"

#include <tlhelp32.h>

#include <vector>

namespace testing_support {

ChildProcess::ChildProcess(const std::string& program, const std::string& commandLine,
                           const std::string& workingFolder) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes the command line as a non-const pointer, so it gets a mutable,
    // zero-terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info))
        return;
    // Only the process handle is kept; the destructor closes it.
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_id = info.dwProcessId;
}

ChildProcess::~ChildProcess() {
    if (m_process == nullptr)
        return;
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT)
        Terminate();
    CloseHandle(m_process);
}

bool ChildProcess::Wait(DWORD timeoutMs, DWORD* exitCode) {
    if (m_process == nullptr || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode != nullptr)
        GetExitCodeProcess(m_process, exitCode);
    return true;
}

void ChildProcess::Terminate() {
    if (m_process == nullptr)
        return;
    // TerminateProcess only starts the ending, hence the wait of up to five seconds. A killed
    // child reports exit code 99.
    TerminateProcess(m_process, 99);
    WaitForSingleObject(m_process, 5000);
}

long RunProgram(const std::string& program, const std::string& arguments, DWORD timeoutMs,
                const std::string& workingFolder) {
    // The quotes keep a path with spaces one word: C:\a b\x.exe with /q becomes "C:\a b\x.exe" /q.
    std::string commandLine = "\"" + program + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    ChildProcess child(program, commandLine, workingFolder);
    DWORD exitCode = 0;
    if (!child.Wait(timeoutMs, &exitCode))
        return -1;
    return static_cast<long>(exitCode);
}

bool CopyProgram(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::vector<DWORD> ProcessIdsNamed(const std::wstring& baseName) {
    std::vector<DWORD> ids;
    const CHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return ids;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry))
        if (lstrcmpiW(entry.szExeFile, baseName.c_str()) == 0)
            ids.push_back(entry.th32ProcessID);
    return ids;
}

} // namespace testing_support
