#pragma once

#include "platform/AnsiText.h" // AnsiToUtf8, WideToUtf8: what callers turn their texts into
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <string>

// The run log: one event a line, for support. Writing it never changes a run.
class RunLog {
public:
    RunLog() = default; // closed: every Write is a no-op
    ~RunLog();          // closes the file
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens `<configFolder>stowlark.log` for appending (configFolder ends with a
    // backslash). A log larger than kRotateSize at this moment is first renamed to
    // `stowlark.old.log`, replacing an older one, and a new log begins; when that
    // rename fails the big log goes on. A log (or old log) marked read-only is
    // neither written nor replaced. Returns false, and stays closed, when the log
    // cannot be opened: held by another program, read-only, no folder. A log
    // already open is closed first. Never throws, never waits.
    bool Open(const std::wstring& configFolder) noexcept;
    bool IsOpen() const { return m_file.IsValid(); }

    // Writes "<LogTimePrefix> <event>\r\n" with one WriteFile call. `event` is
    // UTF-8, capped at kMaxEventBytes (see CappedLogText); its control bytes and
    // its C1 controls (U+0080 to U+009F) are written as \xNN and each backslash
    // as \\, so that one event stays one line and reads back unambiguously.
    // Failures are ignored; a line that a full drive cuts short is taken out
    // again, so the log holds whole lines only. Several threads may write at
    // once, but none while Open runs.
    void Write(const std::string& event) noexcept;

    static constexpr unsigned long long kRotateSize = 1048576;
    // A bound for one event, whatever the texts it holds: a manifest of huge
    // texts must not make a run's log grow with them.
    static constexpr size_t kMaxEventBytes = 4096;
    // A bound for one text of an event (a version, a path, a reason).
    static constexpr size_t kMaxTextBytes = 1024;

private:
    void DropPartialLine(DWORD written) const noexcept;

    CHandle m_file;
    std::wstring m_path;
};

// `text` (UTF-8) when it has at most `bound` bytes; otherwise its start, cut
// before a character within the bound, followed by "... (<length> bytes)".
std::string CappedLogText(const std::string& text, size_t bound = RunLog::kMaxTextBytes);

// The time prefix of a line: local date and time to the millisecond and the
// offset of local time from UTC in minutes (east positive), such as
// "2026-12-20 14:03:07.120 +01:00" or "... -05:30".
std::string LogTimePrefix(const SYSTEMTIME& local, long offsetMinutes);

// True when `line` begins with a well-formed time prefix followed by one blank.
bool HasLogTimePrefix(const std::string& line);
