/*
 * Sends one line of UTF-8 text at a time to standard output or standard error, filtered by three
 * flags that the setters change for the whole process. The filtering sits in the Print functions,
 * while WriteLine alone decides between wide text for a console and raw bytes for a file or pipe.
 */
#include "pack/Console.h"

#include <windows.h>

namespace {

bool g_quiet = false;
bool g_verbose = false;
bool g_json = false;

std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    // With flags of 0, malformed bytes are converted to replacement characters rather than failing
    // the call, so a damaged text still gets printed.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

void WriteLine(DWORD which, const std::string& utf8) {
    const HANDLE output = GetStdHandle(which);
    // A process may have no such output, and the line is then dropped.
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds for console handles alone, so it serves as the test.
    if (GetConsoleMode(output, &mode)) {
        const std::wstring wide = Utf8ToWide(utf8 + "\r\n");
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    const std::string bytes = utf8 + "\r\n";
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
}

} // namespace

void PrintLine(const std::string& utf8) {
    if (!g_quiet && !g_json)
        WriteLine(STD_OUTPUT_HANDLE, utf8);
}

void PrintDetail(const std::string& utf8) {
    // Going through PrintLine keeps details silent in quiet and JSON mode too.
    if (g_verbose)
        PrintLine(utf8);
}

void PrintJson(const std::string& utf8) {
    WriteLine(STD_OUTPUT_HANDLE, utf8);
}

void PrintProgress(const std::string& utf8) {
    if (!g_quiet && IsConsole(STD_ERROR_HANDLE))
        WriteLine(STD_ERROR_HANDLE, utf8);
}

void PrintProblem(const std::string& utf8) {
    WriteLine(STD_ERROR_HANDLE, utf8);
}

void SetQuiet(bool quiet) {
    g_quiet = quiet;
}

void SetVerbose(bool verbose) {
    g_verbose = verbose;
}

void SetJson(bool json) {
    g_json = json;
}

bool JsonOutput() {
    return g_json;
}
