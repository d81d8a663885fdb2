#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// A child process started by a test; terminated when the object goes if it still
// runs, so a failing test leaves nothing behind.
class ChildProcess {
public:
    // commandLine is passed as is; the program name is its first word.
    ChildProcess(const std::string& program, const std::string& commandLine,
                 const std::string& workingFolder = std::string());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_process != nullptr; }
    // Waits up to timeoutMs; true when the process ended, its code in *exitCode.
    bool Wait(DWORD timeoutMs, DWORD* exitCode = nullptr);
    void Terminate();
    HANDLE Handle() const { return m_process; }
    DWORD Id() const { return m_id; }

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// Runs a program to its end (at most timeoutMs); returns its exit code, or -1
// when it could not be started or did not end in time (it is then terminated).
long RunProgram(const std::string& program, const std::string& arguments, DWORD timeoutMs = 60000,
                const std::string& workingFolder = std::string());

bool CopyProgram(const std::string& from, const std::string& to);

// The processes whose executable has this base name (any letter case), as the
// system's process table names them: this finds a process that has not begun
// to run yet, which has no module list to read the name from.
std::vector<DWORD> ProcessIdsNamed(const std::wstring& baseName);

} // namespace testing_support
