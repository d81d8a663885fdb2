/*
 * Gives a run a scratch folder named after its process id, removes it at the end, and clears away
 * folders that ended runs left behind. Create makes the folder and writes a mark with the
 * process's id and start time; from then on the destructor deletes the folder unless MoveTo has
 * handed it over. A non-empty m_path means ownership and ends with a backslash.
 * RemoveLeftoverWorkFolders deletes a folder only when its name and its mark agree on a process
 * that has ended.
 */
#include "pack/WorkFolder.h"

#include "pack/FileFacts.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstdlib>

namespace {

constexpr int kNames = 1000;
const char kMarkName[] = "StowlarkPack.work";
// WriteMark and LeftByEndedRun both depend on this exact text, so after a change here, folders
// marked with the old text are no longer recognised and stay.
const char kMarkStart[] = "StowlarkPack work folder\r\nprocess=";

unsigned long long StartTimeOf(HANDLE process) {
    FILETIME creation = {};
    FILETIME exit = {};
    FILETIME kernel = {};
    FILETIME user = {};
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user))
        return 0;
    return static_cast<unsigned long long>(creation.dwHighDateTime) << 32 | creation.dwLowDateTime;
}

std::string MarkText(unsigned long processId, unsigned long long started) {
    return kMarkStart + std::to_string(processId) + "\r\nstarted=" + std::to_string(started) +
           "\r\n";
}

bool WriteMark(const std::string& folder) {
    const std::string text = MarkText(GetCurrentProcessId(), StartTimeOf(GetCurrentProcess()));
    const CHandle file(CreateFileA((folder + kMarkName).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Whether the process of that id and start time may still run: only a
// process that is gone, or an id that another process has taken since,
// proves it ended.
bool MayStillRun(unsigned long processId, unsigned long long started) {
    const CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    // ERROR_INVALID_PARAMETER is how OpenProcess reports an id that no process has. Another error,
    // such as denied access, leaves the question open, and the folder is kept.
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    const unsigned long long start = StartTimeOf(process.Get());
    if (start == 0)
        return true;
    if (start != started)
        return false;
    DWORD exitCode = 0;
    // A process that has exited can still be opened while somebody holds a handle to it, so the
    // exit code has to be asked for as well.
    return !GetExitCodeProcess(process.Get(), &exitCode) || exitCode == STILL_ACTIVE;
}

// The process id that a work folder's name after `prefix` gives: digits,
// optionally followed by "-" and digits; 0 for another name.
unsigned long ProcessIdInName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(),
                       static_cast<int>(prefix.size()), prefix.c_str(),
                       static_cast<int>(prefix.size())) != CSTR_EQUAL)
        return 0;
    const std::string rest = name.substr(prefix.size());
    // With the prefix "work", "work812-3" leaves "812-3": `digits` is 3, the id is "812" and the
    // suffix is accepted. "work812-" and "work812x" both give 0.
    const size_t digits = rest.find_first_not_of("0123456789");
    const std::string id = rest.substr(0, digits);
    // A 32-bit process id has at most ten digits.
    if (id.empty() || id.size() > 10)
        return 0;
    if (digits != std::string::npos &&
        (rest[digits] != '-' || digits + 1 == rest.size() ||
         rest.find_first_not_of("0123456789", digits + 1) != std::string::npos))
        return 0;
    return std::strtoul(id.c_str(), nullptr, 10);
}

// Whether the folder holds the mark of process `processId`, which ended.
bool LeftByEndedRun(const std::string& folder, unsigned long processId) {
    std::string mark;
    if (!ReadWholeFile(folder + kMarkName, &mark))
        return false;
    const std::string start = kMarkStart + std::to_string(processId) + "\r\nstarted=";
    if (mark.compare(0, start.size(), start) != 0)
        return false;
    const unsigned long long started = std::strtoull(mark.c_str() + start.size(), nullptr, 10);
    // Rebuilding the whole mark and comparing it rejects one that was cut short or has anything
    // after the number, which the parsing alone would let through.
    return mark == MarkText(processId, started) && !MayStillRun(processId, started);
}

} // namespace

WorkFolder::~WorkFolder() {
    if (!m_path.empty())
        RemoveFolderTree(m_path);
}

bool WorkFolder::Create(const std::string& base) {
    const std::string named = base + std::to_string(GetCurrentProcessId());
    for (int n = 0; n < kNames; ++n) {
        const std::string candidate = n == 0 ? named : named + "-" + std::to_string(n);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            // Set before the mark is written, so that the destructor removes the folder even when
            // WriteMark fails and Create returns false.
            m_path = candidate + "\\";
            return WriteMark(m_path);
        }
        // Only a taken name is worth another try, from "-1" up to "-999"; other errors end the
        // search at once.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool WorkFolder::MoveTo(const std::string& path) {
    // A kill between the two steps leaves a folder that no later run can
    // prove its own: the mark never reaches the kept folder.
    if (!DeleteFileA((m_path + kMarkName).c_str()))
        return false;
    const std::string from = m_path.substr(0, m_path.size() - 1);
    // Without flags the move neither replaces an existing target nor copies to another volume. If
    // it fails, m_path is still set and the destructor deletes the folder.
    if (!MoveFileExA(from.c_str(), path.c_str(), 0))
        return false;
    // Gives up ownership, so the destructor leaves the moved folder alone.
    m_path.clear();
    return true;
}

void RemoveLeftoverWorkFolders(const std::string& base) {
    const size_t separator = base.find_last_of('\\');
    if (separator == std::string::npos)
        return;
    const std::string parent = base.substr(0, separator + 1);
    const std::string prefix = base.substr(separator + 1);
    WIN32_FIND_DATAA found = {};
    CFindHandle find(FindFirstFileA((base + "*").c_str(), &found));
    if (!find)
        return;
    do {
        const DWORD attributes = found.dwFileAttributes;
        // Junctions and directory links are passed over, so a deletion never starts from a link
        // that leads elsewhere.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        const unsigned long processId = ProcessIdInName(found.cFileName, prefix);
        // This process's own id is skipped because its work folders may be in use.
        if (processId == 0 || processId == GetCurrentProcessId())
            continue;
        const std::string folder = parent + found.cFileName + "\\";
        if (LeftByEndedRun(folder, processId))
            RemoveFolderTree(folder);
    } while (FindNextFileA(find.Get(), &found));
}
