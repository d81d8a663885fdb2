#include "engine/RunLog.h"

#include "engine/ContractNames.h"

#include <cstdio>

namespace {

const wchar_t kOldLogName[] = L"stowlark.old.log";

bool IsLarger(const std::wstring& path, unsigned long long bound) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size > bound;
}

// Windows refuses to write or replace a read-only file, but an administrator
// under Wine may do both; asking first keeps the log off such files everywhere.
bool IsReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Local time and offset come from one UTC instant, converted with the rules in
// force at that instant: the offset always includes daylight saving exactly when
// the time shown does, also for a line written as the clocks change. Reading
// GetLocalTime and the bias of GetTimeZoneInformation apart could pair the time
// from one side of the change with the offset from the other.
void CurrentLocalTime(SYSTEMTIME* local, long* offsetMinutes) {
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    FILETIME utcTicks, localTicks;
    if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, local) &&
        SystemTimeToFileTime(&utc, &utcTicks) && SystemTimeToFileTime(local, &localTicks)) {
        const long long difference =
            static_cast<long long>(Ticks(localTicks)) - static_cast<long long>(Ticks(utcTicks));
        *offsetMinutes = static_cast<long>(difference / (60LL * 10000000LL));
        return;
    }
    // Without the zone's rules, UTC itself is still a true statement of the time.
    *local = utc;
    *offsetMinutes = 0;
}

int NumberAt(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

void AppendHex(std::string& escaped, unsigned int value) {
    static const char kHex[] = "0123456789ABCDEF";
    escaped += "\\x";
    escaped += kHex[value >> 4];
    escaped += kHex[value & 0x0F];
}

// The backslash is the escape's own sign, so it is written doubled: a text that
// holds the four characters "\x01" and one that holds the control byte give
// different lines. The C1 controls (U+0080 to U+009F, two bytes in UTF-8) are
// written as \x80 to \x9F: a terminal or viewer would act on them as on the
// others.
std::string EscapeControlBytes(const std::string& event) {
    std::string escaped;
    escaped.reserve(event.size());
    for (size_t i = 0; i < event.size(); ++i) {
        const char c = event[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
            continue;
        }
        if (byte == 0xC2 && i + 1 < event.size()) {
            const unsigned char next = static_cast<unsigned char>(event[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                AppendHex(escaped, next);
                ++i;
                continue;
            }
        }
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
            continue;
        }
        AppendHex(escaped, byte);
    }
    return escaped;
}

} // namespace

RunLog::~RunLog() = default;

bool RunLog::Open(const std::wstring& configFolder) noexcept {
    m_file.Close();
    // Without a folder the log would land in whatever the current folder is.
    if (configFolder.empty())
        return false;
    try {
        const std::wstring path = configFolder + kRunLogName;
        const std::wstring oldPath = configFolder + kOldLogName;
        if (IsReadOnly(path))
            return false;
        // A failed rename (the old log held by a viewer) keeps the big log in use:
        // it grows past the bound rather than losing what it holds.
        if (IsLarger(path, kRotateSize) && !IsReadOnly(oldPath))
            MoveFileExW(path.c_str(), oldPath.c_str(), MOVEFILE_REPLACE_EXISTING);
        // Append-only access puts every write at the end of the file, also while
        // another run's log writes to it; readers may look in meanwhile.
        m_path = path;
        m_file.Attach(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    } catch (...) {
        m_file.Close();
    }
    return IsOpen();
}

void RunLog::Write(const std::string& event) noexcept {
    if (!IsOpen())
        return;
    try {
        SYSTEMTIME local;
        long offsetMinutes;
        CurrentLocalTime(&local, &offsetMinutes);
        const std::string line = LogTimePrefix(local, offsetMinutes) + " " +
                                 EscapeControlBytes(CappedLogText(event, kMaxEventBytes)) + "\r\n";
        // One call for the whole line: a reader, or a run killed right after,
        // never sees part of a line from this writer.
        DWORD written = 0;
        WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        if (written > 0 && written < line.size())
            DropPartialLine(written);
    } catch (...) {
    }
}

// A line cut short by a full drive would run on into the next one. Its part
// is the file's end: the drive was full when it was cut, so nothing written
// after it can have fit either.
void RunLog::DropPartialLine(DWORD written) const noexcept {
    const CHandle file(CreateFileW(m_path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart < written)
        return;
    LARGE_INTEGER end = {};
    end.QuadPart = size.QuadPart - written;
    if (SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN))
        SetEndOfFile(file.Get());
}

std::string CappedLogText(const std::string& text, size_t bound) {
    if (text.size() <= bound)
        return text;
    // Cut before a character, never inside one: the line stays valid UTF-8.
    size_t cut = bound;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string LogTimePrefix(const SYSTEMTIME& local, long offsetMinutes) {
    const char sign = offsetMinutes < 0 ? '-' : '+';
    const unsigned long magnitude = offsetMinutes < 0
                                        ? 0UL - static_cast<unsigned long>(offsetMinutes)
                                        : static_cast<unsigned long>(offsetMinutes);
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u %c%02lu:%02lu",
                  local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds, sign, magnitude / 60, magnitude % 60);
    return text;
}

bool HasLogTimePrefix(const std::string& line) {
    // '0' stands for a digit, '+' for either sign.
    static const char kShape[] = "0000-00-00 00:00:00.000 +00:00 ";
    const size_t length = sizeof(kShape) - 1;
    if (line.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = line[i];
        const bool matches = kShape[i] == '0'   ? c >= '0' && c <= '9'
                             : kShape[i] == '+' ? c == '+' || c == '-'
                                                : c == kShape[i];
        if (!matches)
            return false;
    }
    const int month = NumberAt(line, 5, 2), day = NumberAt(line, 8, 2);
    const int hour = NumberAt(line, 11, 2), minute = NumberAt(line, 14, 2);
    const int second = NumberAt(line, 17, 2);
    const int offsetHours = NumberAt(line, 25, 2), offsetMinutes = NumberAt(line, 28, 2);
    // Zones lie between -12:00 and +14:00.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
           second <= 59 && offsetHours <= 14 && offsetMinutes <= 59;
}
