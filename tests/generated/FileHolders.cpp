/*
 * Has separate processes hold files open with a chosen sharing mode. Hold starts one helper per
 * file and waits for its ready file; EndAll ends the helpers.
 */
#include "tests/generated/FileHolders.h"

#include "platform/AnsiText.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"

using namespace testing_support;

namespace generated {

namespace {

const wchar_t* SharingArgument(Hold hold) {
    switch (hold) {
    case Hold::ShareRead:
        return L"read";
    case Hold::ShareReadWrite:
        return L"readwrite";
    case Hold::ShareAll:
        return L"all";
    default:
        return L"none";
    }
}

} // namespace

bool FileHolders::Hold(const std::wstring& path, generated::Hold hold) {
    // EndAll does not clear m_readyFiles: after two holds and EndAll the next name is
    // held-2.ready, so a file left by an earlier helper cannot answer for the new one.
    const std::string ready =
        m_readyFolder + "held-" + std::to_string(m_readyFiles.size()) + ".ready";
    const std::wstring program = AnsiToWide(ThisProgramFolder() + "HoldingProgram.exe");
    std::wstring commandLine = L"\"" + program + L"\" " + SharingArgument(hold) + L" \"" +
                               AnsiToWide(ready) + L"\" \"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    // Recorded before the wait, so that EndAll also ends a helper that was not ready in time.
    m_processes.emplace_back(info.hProcess);
    m_readyFiles.push_back(ready);
    return WaitForFile(ready, 10000);
}

// The ready files stay with the test folder: they lie outside the product,
// where the run must leave everything as it was.
void FileHolders::EndAll() {
    for (CHandle& process : m_processes) {
        TerminateProcess(process.Get(), 99);
        // Termination is asynchronous; the wait, at most five seconds a process, lets the held
        // file close first.
        WaitForSingleObject(process.Get(), 5000);
    }
    m_processes.clear();
}

} // namespace generated
