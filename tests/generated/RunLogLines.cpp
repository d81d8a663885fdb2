/*
 * Starts the updater, waits for it, and turns whatever differs from the expected end or run log
 * into readable lines; an empty result means no difference. RunUpdater yields the RunEnd that
 * RunEndDifferences judges together with the files the started programs leave. The two run-log
 * checks share one comparison, which strips the time from each line and sets the package lines
 * against the oracle's packages by position.
 */
#include "tests/generated/RunLogLines.h"

#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"

using namespace testing_support;

namespace generated {

namespace {

constexpr DWORD kRunTimeoutMs = 180000;
// "2026-12-20 14:03:07.120 +01:00 "
constexpr size_t kTimePrefix = 31;

// A line no longer than the time prefix is kept whole, so a cut-off line still shows up in a
// comparison.
std::vector<std::string> EventsOf(const std::string& log) {
    std::vector<std::string> events;
    for (const std::string& line : LinesOf(log))
        events.push_back(line.size() > kTimePrefix ? line.substr(kTimePrefix) : line);
    return events;
}

std::vector<std::string> LogEvents(const std::string& path) {
    return EventsOf(ReadFileOr(path, ""));
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

RunEnd RunUpdater(const proof::ProofProduct& product) {
    RunEnd end;
    const CHandle process = product.StartUpdater();
    end.started = static_cast<bool>(process);
    if (!process)
        return end;
    end.ended = WaitForSingleObject(process.Get(), kRunTimeoutMs) == WAIT_OBJECT_0;
    // `ended` stays false after this kill, so RunEndDifferences reports the timeout and never the
    // exit code 99 set here.
    if (!end.ended) {
        TerminateProcess(process.Get(), 99);
        // TerminateProcess returns before the process is gone; without this wait the exit code
        // read below could still be that of a running process.
        WaitForSingleObject(process.Get(), 5000);
    }
    GetExitCodeProcess(process.Get(), &end.exitCode);
    return end;
}

std::vector<std::string> RunEndDifferences(const RunEnd& end, const proof::ProofProduct& product) {
    std::vector<std::string> lines;
    // Without a start or an end the later checks would only repeat the same failure, so these two
    // cases return alone.
    if (!end.started)
        return {"the updater did not start"};
    if (!end.ended)
        return {"the updater did not end within " + std::to_string(kRunTimeoutMs) + " ms"};
    if (end.exitCode != 0)
        lines.push_back("exit code " + std::to_string(end.exitCode));
    const std::string install = product.Install();
    // The batch file runs as a process of its own and may write after the updater has ended, hence
    // the wait instead of a single look.
    if (!WaitForContentWith(install + "register-ran.txt", "ran"))
        lines.push_back("register.bat was not started");
    if (!FileExists(install + "direct.popup"))
        lines.push_back("direct.popup was not left");
    if (!WaitForContentWith(install + "vantle.log", "auto_run"))
        lines.push_back("vantle.exe was not started");
    // A second start would come at once; give it a moment to show.
    Sleep(200);
    // The whole record is compared, so a second "auto_run" line or another argument shows. A
    // missing file was already reported above and is not reported twice.
    const std::string record = ReadFileOr(install + "vantle.log");
    if (FileExists(install + "vantle.log") && record != "auto_run\n")
        lines.push_back("vantle.exe started otherwise than once with auto_run: \"" + record + "\"");
    return lines;
}

std::string LogForm(const std::wstring& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : Utf8(text)) {
        // Unsigned, so bytes from 0x80 up pass the test below and UTF-8 letters stay as they are;
        // a signed value would also give negative indexes into kHex. A line feed, 0x0A, becomes
        // "\x0A" from its halves 0 and 10.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\')
            escaped += "\\\\";
        else if (byte >= 0x20 && byte != 0x7F)
            escaped += c;
        else
            escaped += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0x0F];
    }
    return escaped;
}

// `restartLogged` demands exactly one restart line. When it is false the number of restarts is not
// checked, but a package logged after a restart is still a difference.
static std::vector<std::string> PackageLineDifferences(const Expectation& expectation,
                                                       const std::vector<std::string>& events,
                                                       bool restartLogged) {
    std::vector<std::string> lines;
    std::vector<std::string> packageLines;
    size_t lastPackage = 0;
    // One past the last event stands for "no restart seen", which can never come before a package
    // line.
    size_t restart = events.size();
    int restarts = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (StartsWith(events[i], "package [")) {
            packageLines.push_back(events[i]);
            lastPackage = i;
        }
        if (events[i] == "main program restarted") {
            restart = i;
            ++restarts;
        }
    }
    if (restartLogged && restarts != 1)
        lines.push_back("the restart of the main program is logged " + std::to_string(restarts) +
                        " times");
    if (!packageLines.empty() && restart < lastPackage)
        lines.push_back("a package is logged after the restart of the main program");
    const std::vector<ExpectedPackage>& packages = expectation.packages;
    // Surplus package lines show only in this count, as the loop below goes no further than the
    // expected packages.
    if (packageLines.size() != packages.size())
        lines.push_back(std::to_string(packageLines.size()) + " package lines, must be " +
                        std::to_string(packages.size()));
    // Compared by position: one line missing in the middle shifts the rest, and each shifted line
    // that no longer fits is reported too.
    for (size_t i = 0; i < packages.size(); ++i) {
        const ExpectedPackage& package = packages[i];
        const std::string expected = "package [" + LogForm(package.section) + "] type " +
                                     std::to_string(package.type) + " version " +
                                     LogForm(package.version) + ": " + package.word;
        const std::string seen = i < packageLines.size() ? packageLines[i] : "(none)";
        // The outcome must end where the line ends or at a blank: "ran" accepts "ran" and "ran 0",
        // but not "range".
        const bool matches = StartsWith(seen, expected) &&
                             (seen.size() == expected.size() || seen[expected.size()] == ' ');
        // The number counts package lines from 1, not lines of the log file.
        if (!matches)
            lines.push_back("line " + std::to_string(i + 1) + " must begin \"" + expected +
                            "\", is \"" + seen + "\"");
    }
    return lines;
}

std::vector<std::string> RunLogDifferences(const Expectation& expectation,
                                           const std::string& logPath) {
    return PackageLineDifferences(expectation, LogEvents(logPath), true);
}

// Takes the log's text, where RunLogDifferences takes a path and reads the file itself.
std::vector<std::string> KilledRunLogDifferences(const Expectation& expectation,
                                                 const std::string& log) {
    return PackageLineDifferences(expectation, EventsOf(log), false);
}

} // namespace generated
