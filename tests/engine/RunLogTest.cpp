// The run log: its line format, and how it behaves on files that Windows lets
// it write, rename or neither.
#include "engine/RunLog.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace testing_support;

namespace {

const unsigned long long kBound = RunLog::kRotateSize;

// RunLog::Open takes the folder as wide text, while TempFolder states it in ANSI.
std::wstring WideFolder(const TempFolder& folder) {
    return AnsiToWide(folder.Path());
}

// What follows the time prefix and its blank, or the line itself as a marker
// when it has no valid prefix.
std::string EventOf(const std::string& line) {
    // The marker makes a malformed line fail the caller's comparison with its own text in the
    // message.
    if (!HasLogTimePrefix(line))
        return "<no prefix> " + line;
    // The prefix holds blanks at positions 10 and 23, and its offset starts at 24. Searching from
    // there finds the blank at 30 that ends the prefix, so the event starts at 31.
    return line.substr(line.find(' ', 24) + 1);
}

// A handle of the test's own that lets no one else open the file meanwhile.
CHandle HoldWithoutSharing(const std::string& path) {
    // Share mode 0 makes other opens fail until this handle is closed. The file must already
    // exist, and the call itself fails if someone has it open.
    return CHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                WORD millisecond) {
    // The day of the week stays 0; SystemTimeToFileTime ignores it.
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = millisecond;
    return time;
}

TEST(RunLogFormat, TimePrefixPadsEveryFieldAndSignsTheOffset) {
    struct Case {
        SYSTEMTIME local;
        // Minutes east of UTC: -330 is 5 * 60 + 30 to the west, written -05:30.
        long offsetMinutes;
        const char* expected;
    };
    // The sign has to come from the whole offset: for -45 the hours are 0, which carries no sign,
    // and yet the text must read -00:45. Milliseconds are padded to three digits, so 6 becomes 006
    // and 60 becomes 060.
    const Case cases[] = {
        {Time(2026, 12, 20, 14, 3, 7, 120), 60, "2026-12-20 14:03:07.120 +01:00"},
        {Time(2026, 12, 20, 14, 3, 7, 120), -330, "2026-12-20 14:03:07.120 -05:30"},
        {Time(2026, 12, 20, 14, 3, 7, 120), 0, "2026-12-20 14:03:07.120 +00:00"},
        {Time(2027, 1, 2, 3, 4, 5, 6), 345, "2027-01-02 03:04:05.006 +05:45"},
        {Time(2027, 1, 2, 3, 4, 5, 60), -720, "2027-01-02 03:04:05.060 -12:00"},
        {Time(2027, 1, 2, 0, 0, 0, 0), 840, "2027-01-02 00:00:00.000 +14:00"},
        {Time(2027, 12, 31, 23, 59, 59, 999), -45, "2027-12-31 23:59:59.999 -00:45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string prefix = LogTimePrefix(c.local, c.offsetMinutes);
        EXPECT_EQ(c.expected, prefix);
        // Writer and parser must agree, since EventOf relies on the parser to tell a log line from
        // other text.
        EXPECT_TRUE(HasLogTimePrefix(prefix + " event"));
    }
}

TEST(RunLogFormat, PrefixParserRefusesWhatIsNotAWholePrefixAndBlank) {
    // A parser that let one of these pass would also let the file tests below accept malformed
    // lines.
    const char* refused[] = {
        "",
        "2026-12-20 14:03:07.120 +01:00",        // no blank after it
        "2026-12-20 14:03:07.120 +01:00x",       // something else after it
        "2026-12-20 14:03:07.12 +01:00 event",   // two-digit milliseconds
        "2026-12-20 14:03:07 +01:00 event",      // no milliseconds
        "2026-12-20 14:03:07.120 01:00 event",   // unsigned offset
        "2026-12-20 14:03:07.120 +1:00 event",   // unpadded offset
        "2026-12-20 14:03:07.120 event",         // no offset
        "2026-12-20T14:03:07.120 +01:00 event",  // other separator
        "2026-13-20 14:03:07.120 +01:00 event",  // month 13
        "2026-12-00 14:03:07.120 +01:00 event",  // day 0
        "2026-12-20 24:03:07.120 +01:00 event",  // hour 24
        "2026-12-20 14:60:07.120 +01:00 event",  // minute 60
        "2026-12-20 14:03:07.120 +15:00 event",  // no such zone
        "2026-12-20 14:03:07.120 +01:60 event",  // offset minute 60
        "202a-12-20 14:03:07.120 +01:00 event",  // letter
        " 2026-12-20 14:03:07.120 +01:00 event", // leading blank
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(HasLogTimePrefix(line));
    }
    // The blank is enough without an event after it, as an empty event is logged that way.
    EXPECT_TRUE(HasLogTimePrefix("2026-12-20 14:03:07.120 +01:00 "));
    EXPECT_TRUE(HasLogTimePrefix("2026-12-20 14:03:07.120 -05:30 event"));
}

// Counts in units of 100 nanoseconds and takes the fields as they stand, with no zone conversion.
// A time that cannot be converted gives 0.
unsigned long long TicksOf(const SYSTEMTIME& time) {
    FILETIME ticks = {};
    SystemTimeToFileTime(&time, &ticks);
    return (static_cast<unsigned long long>(ticks.dwHighDateTime) << 32) | ticks.dwLowDateTime;
}

// The zone's offset as the system states it through its other interface: the
// bias, with the daylight bias while daylight saving is in force.
long OffsetFromZoneInformation() {
    TIME_ZONE_INFORMATION zone = {};
    // Windows states the bias as UTC minus local time, hence the minus sign on return. One hour
    // east of UTC the bias is -60; with a daylight bias of -60 the sum is -120, which returns 120.
    // A zone without daylight saving reports neither state, and its plain bias stands.
    const DWORD state = GetTimeZoneInformation(&zone);
    long bias = zone.Bias;
    if (state == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (state == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    return -bias;
}

// Also run under zones with half-hour offsets on both sides of UTC, one of which
// keeps daylight saving at any time of the year (see CMakeLists.txt).
TEST(RunLogFile, LineStatesTheLocalTimeAndOffsetOfNow) {
    TempFolder folder{"runlog"};
    RunLog log;
    ASSERT_TRUE(log.Open(WideFolder(folder)));
    SYSTEMTIME before, after;
    // UTC readings on both sides of the write give the bounds for the time that the line states.
    GetSystemTime(&before);
    log.Write("now");
    GetSystemTime(&after);
    const std::vector<std::string> lines = LinesOf(ReadFileOr(folder / "stowlark.log"));
    ASSERT_EQ(1u, lines.size());
    ASSERT_TRUE(HasLogTimePrefix(lines[0])) << lines[0];
    int year, month, day, hour, minute, second, millisecond, offsetHours, offsetMinutes;
    char sign;
    // The sign is read as a character of its own, because an offset such as -00:30 would lose it
    // if the hours were read as a signed number.
    ASSERT_EQ(10, std::sscanf(lines[0].c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %c%2d:%2d", &year,
                              &month, &day, &hour, &minute, &second, &millisecond, &sign,
                              &offsetHours, &offsetMinutes));
    const SYSTEMTIME local =
        Time(static_cast<WORD>(year), static_cast<WORD>(month), static_cast<WORD>(day),
             static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second),
             static_cast<WORD>(millisecond));
    // For -05:30 this gives -1 * (5 * 60 + 30) = -330; the sign covers the minutes as well as the
    // hours.
    const long offset = (sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
    // Shows in the test output which zone the run was made under.
    std::printf("offset %s\n", lines[0].substr(24, 6).c_str());
    EXPECT_EQ(OffsetFromZoneInformation(), offset);
    // One minute is 60 seconds of 10,000,000 ticks each.
    const long long minuteTicks = 60LL * 10000000LL;
    // Local time minus the offset is UTC: +01:00 takes away 36,000,000,000 ticks, and a negative
    // offset adds. The mixed signed and unsigned arithmetic wraps to the right result.
    const unsigned long long stated = TicksOf(local) - offset * minuteTicks;
    // The bounds are inclusive, since all three times can fall in the same millisecond.
    EXPECT_LE(TicksOf(before), stated) << lines[0];
    EXPECT_GE(TicksOf(after), stated) << lines[0];
}

TEST(RunLogFile, ControlBytesAreEscapedSoEachEventIsOneLine) {
    TempFolder folder{"runlog"};
    {
        RunLog log;
        ASSERT_TRUE(log.Open(WideFolder(folder)));
        // The literal is split because a hex escape takes in all hex digits that follow: "\\x01e"
        // would be one character. The zero byte is added as a character, as it would end a literal
        // passed as a C string.
        log.Write(std::string("section [a\rb\nc\td\x01"
                              "e\x7F"
                              "f\x1F"
                              "g") +
                  '\0' + "h]");
        log.Write("plain ~ text, \xC3\xA9 stays, C:\\a\\ doubles");
        // The text of four characters and the control byte it stands for.
        log.Write("[\\x01]");
        log.Write("[\x01]");
        log.Write("");
    }
    const std::string content = ReadFileOr(folder / "stowlark.log");
    const std::vector<std::string> lines = LinesOf(content);
    // Five writes give five lines, so the CR and LF inside the first event did not break it.
    ASSERT_EQ(5u, lines.size()) << content;
    EXPECT_EQ("section [a\\x0Db\\x0Ac\\x09d\\x01e\\x7Ff\\x1Fg\\x00h]", EventOf(lines[0]));
    // The backslash is doubled so that typed text and an escaped byte stay distinct. The next two
    // lines show it: the four typed characters come out with two backslashes, the control byte
    // with one.
    EXPECT_EQ("plain ~ text, \xC3\xA9 stays, C:\\\\a\\\\ doubles", EventOf(lines[1]));
    EXPECT_EQ("[\\\\x01]", EventOf(lines[2]));
    EXPECT_EQ("[\\x01]", EventOf(lines[3]));
    EXPECT_EQ("", EventOf(lines[4]));
    // Checked on the raw content, so that the last line is known to be ended too and a later
    // append starts on a fresh one.
    EXPECT_EQ("\r\n", content.substr(content.size() - 2));
}

TEST(RunLogFile, C1ControlsAreEscapedAndEventsCapped) {
    TempFolder folder{"runlog"};
    // Three times the cap, in one-byte characters, so the cut falls exactly at the cap.
    const std::string huge(3 * RunLog::kMaxEventBytes, 'v');
    {
        RunLog log;
        ASSERT_TRUE(log.Open(WideFolder(folder)));
        // U+0080, U+0085 (next line), U+009F; U+00A0 and U+0100 are no controls.
        log.Write("c1 [\xC2\x80\xC2\x85\xC2\x9F] stays [\xC2\xA0\xC4\x80]");
        log.Write(huge);
    }
    const std::vector<std::string> lines = LinesOf(ReadFileOr(folder / "stowlark.log"));
    ASSERT_EQ(2u, lines.size());
    // The escape states the character's number, so the two bytes C2 80 become one \\x80. Both
    // bytes have to be looked at: C2 A0 shares the first and C4 80 the second, and neither is a
    // control.
    EXPECT_EQ("c1 [\\x80\\x85\\x9F] stays [\xC2\xA0\xC4\x80]", EventOf(lines[0]));
    // The note gives the full size of the event, not the size of what was kept.
    EXPECT_EQ(huge.substr(0, RunLog::kMaxEventBytes) + "... (" + std::to_string(huge.size()) +
                  " bytes)",
              EventOf(lines[1]));
}

TEST(RunLogFormat, CappedTextKeepsItsStartWholeCharactersAndItsLength) {
    // The bound counts bytes of the text and not the note added after it. In "abcde" plus a
    // two-byte character, that character takes bytes 6 and 7 and crosses the bound of 6, so 5
    // bytes stay. After "abcd" it ends exactly at 6 and is kept. The four-byte character after
    // "ab" would end at 6, beyond the bound of 4, so just "ab" is left.
    const struct {
        std::string text;
        size_t bound;
        std::string expected;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef... (7 bytes)"},
        {"", 0, ""},
        // A two-byte character across the bound goes whole.
        {"abcde\xC3\xA9", 6, "abcde... (7 bytes)"},
        {"abcd\xC3\xA9z", 6, "abcd\xC3\xA9... (7 bytes)"},
        // A four-byte character from its first byte on.
        {"ab\xF0\x9F\x98\x80"
         "cd",
         4, "ab... (8 bytes)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CappedLogText(c.text, c.bound)) << c.text << " / " << c.bound;
    // Called without a bound, the function uses kMaxTextBytes.
    EXPECT_EQ(std::string(RunLog::kMaxTextBytes, 'x') + "... (5000 bytes)",
              CappedLogText(std::string(5000, 'x')));
}

TEST(RunLogFile, EachLineIsInTheFileAtOnceAndReadableMeanwhile) {
    TempFolder folder{"runlog"};
    RunLog log;
    ASSERT_TRUE(log.Open(WideFolder(folder)));
    EXPECT_TRUE(log.IsOpen());
    log.Write("first");
    // The log is still open here, so it must let others read the file and must not hold the line
    // back until it is closed.
    std::vector<std::string> lines = LinesOf(ReadFileOr(folder / "stowlark.log"));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("first", EventOf(lines[0]));
    log.Write("second");
    lines = LinesOf(ReadFileOr(folder / "stowlark.log"));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("second", EventOf(lines[1]));
}

TEST(RunLogFile, AppendsAcrossOpensAndBetweenTwoWritersAtOnce) {
    TempFolder folder{"runlog"};
    // This line has no time prefix and is compared as it stands: opening keeps what the file
    // already holds.
    ASSERT_TRUE(WriteFile(folder / "stowlark.log", "earlier line\r\n"));
    {
        RunLog log;
        ASSERT_TRUE(log.Open(WideFolder(folder)));
        log.Write("run 1");
    }
    {
        // Both logs are open at once, so neither may shut the other out from writing.
        RunLog first, second;
        ASSERT_TRUE(first.Open(WideFolder(folder)));
        ASSERT_TRUE(second.Open(WideFolder(folder)));
        first.Write("run 2 a");
        second.Write("run 3 a");
        // The first log writes again after the second has added a line. It must write at the
        // file's present end; at its own last position it would overwrite "run 3 a".
        first.Write("run 2 b");
    }
    const std::vector<std::string> lines = LinesOf(ReadFileOr(folder / "stowlark.log"));
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("earlier line", lines[0]);
    EXPECT_EQ("run 1", EventOf(lines[1]));
    EXPECT_EQ("run 2 a", EventOf(lines[2]));
    EXPECT_EQ("run 3 a", EventOf(lines[3]));
    EXPECT_EQ("run 2 b", EventOf(lines[4]));
}

TEST(RunLogFile, RotatesOnlyALogLargerThanTheBound) {
    struct Case {
        unsigned long long size;
        bool rotates;
    };
    // A log of exactly the bound stays, and one byte more rotates it.
    const Case cases[] = {{kBound, false}, {kBound + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempFolder folder{"runlog"};
        // The line end takes 2 bytes, so the file has exactly the size of the case.
        const std::string big = std::string(static_cast<size_t>(c.size) - 2, 'x') + "\r\n";
        ASSERT_TRUE(WriteFile(folder / "stowlark.log", big));
        // With an old log already there, the rotation has to replace it and not merely rename into
        // a free name.
        ASSERT_TRUE(WriteFile(folder / "stowlark.old.log", "older log\r\n"));
        {
            RunLog log;
            ASSERT_TRUE(log.Open(WideFolder(folder)));
            log.Write("after");
        }
        const std::string current = ReadFileOr(folder / "stowlark.log");
        const std::string old = ReadFileOr(folder / "stowlark.old.log");
        if (c.rotates) {
            // Compared as a plain truth value, so that a failure reports a size and does not print
            // the whole log.
            EXPECT_TRUE(old == big) << "old log of " << old.size() << " bytes";
            const std::vector<std::string> lines = LinesOf(current);
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ("after", EventOf(lines[0]));
        } else {
            // The write takes this log past the bound, yet nothing is rotated: the size on opening
            // decides.
            EXPECT_EQ("older log\r\n", old);
            ASSERT_GT(current.size(), big.size());
            EXPECT_TRUE(current.compare(0, big.size(), big) == 0);
            const std::vector<std::string> added = LinesOf(current.substr(big.size()));
            ASSERT_EQ(1u, added.size());
            EXPECT_EQ("after", EventOf(added[0]));
        }
    }
}

TEST(RunLogFile, BigLogGoesOnWhenTheOldLogCannotBeReplaced) {
    // Two ways in which the old log resists replacement: a handle that shares nothing, and the
    // read-only attribute.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "old log held" : "old log read-only");
        TempFolder folder{"runlog"};
        // With its line end the log is 12 bytes above the bound, so a rotation is due and has to
        // fail.
        const std::string big = std::string(static_cast<size_t>(kBound) + 10, 'x') + "\r\n";
        const std::string oldPath = folder / "stowlark.old.log";
        ASSERT_TRUE(WriteFile(folder / "stowlark.log", big));
        ASSERT_TRUE(WriteFile(oldPath, "old log\r\n"));
        CHandle holder;
        if (held) {
            holder = HoldWithoutSharing(oldPath);
            ASSERT_TRUE(holder.IsValid());
        } else {
            ASSERT_TRUE(SetFileAttributesA(oldPath.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        {
            RunLog log;
            ASSERT_TRUE(log.Open(WideFolder(folder)));
            log.Write("after");
        }
        // The handle shares nothing, so the old log cannot be read back until it is closed.
        holder.Close();
        EXPECT_EQ("old log\r\n", ReadFileOr(oldPath));
        const std::string current = ReadFileOr(folder / "stowlark.log");
        ASSERT_GT(current.size(), big.size());
        // The failed rotation must cost neither log anything: the big one keeps its whole content
        // and takes the new line at its end.
        EXPECT_TRUE(current.compare(0, big.size(), big) == 0);
        EXPECT_EQ("after", EventOf(LinesOf(current.substr(big.size())).at(0)));
        // Takes the attribute off again so that the temporary folder can be deleted.
        SetFileAttributesA(oldPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A log that another program holds without sharing (small, and big enough to be
// rotated) and a read-only log: the log stays closed, every write of a run
// passes quietly, and the file keeps its content.
TEST(RunLogFile, LogThatCannotBeWrittenStaysClosedAndUntouched) {
    struct Case {
        const char* name;
        size_t size;
        bool held;
    };
    const Case cases[] = {
        {"held", 20, true},
        {"held and big", static_cast<size_t>(kBound) + 1, true},
        {"read-only", 20, false},
        {"read-only and big", static_cast<size_t>(kBound) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder{"runlog"};
        const std::string path = folder / "stowlark.log";
        // The line end is part of the size, as in the rotation test.
        const std::string content = std::string(c.size - 2, 'k') + "\r\n";
        ASSERT_TRUE(WriteFile(path, content));
        CHandle held;
        if (c.held) {
            held = HoldWithoutSharing(path);
            ASSERT_TRUE(held.IsValid());
        } else {
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        RunLog log;
        EXPECT_FALSE(log.Open(WideFolder(folder)));
        EXPECT_FALSE(log.IsOpen());
        // A run does not check whether its log opened, so writing to a closed one has to pass
        // without effect.
        for (int i = 0; i < 100; ++i)
            log.Write("event " + std::to_string(i));
        // Must come before the read below, which the handle would block.
        held.Close();
        EXPECT_TRUE(ReadFileOr(path) == content);
        // Windows lets a read-only file be renamed, so the big read-only log would move away if
        // its size alone decided. It must stay where it is, since no new log is opened.
        EXPECT_FALSE(FileExists(folder / "stowlark.old.log"));
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(RunLogFile, NoFolderNoLog) {
    TempFolder folder{"runlog"};
    // A folder takes the log's own name, so a file of that name can be neither opened nor created.
    ASSERT_TRUE(MakeFolders(folder / "stowlark.log"));
    // In order: no folder given, a folder that does not exist, and the one where the log's name is
    // taken.
    const std::wstring folders[] = {L"", WideFolder(folder) + L"missing\\", WideFolder(folder)};
    for (const std::wstring& configFolder : folders) {
        SCOPED_TRACE(WideToAnsi(configFolder));
        RunLog log;
        EXPECT_FALSE(log.Open(configFolder));
        log.Write("nowhere");
    }
    // Opening must not create the configuration folder that it fails to find.
    EXPECT_FALSE(FolderExists(folder / "missing"));
    // A log on which Open was not called behaves like one whose Open failed.
    RunLog closed;
    EXPECT_FALSE(closed.IsOpen());
    closed.Write("nowhere");
}

} // namespace
