// A stand-in for every program that the updater or a test starts (the
// product's main program, a program package, a program that merely runs). Each
// start appends one line with its arguments, joined by single blanks, to a log
// beside the program named like it with ".log" in place of its extension:
// vantle.exe writes vantle.log, a package tool.cab tool.log.
//
// Options, for the tests that start it themselves (the updater passes none):
//   --ready <file>  creates the file once the log line is written
//   --stay <ms>     stays alive that long afterwards
// Built with RECORDING_STAY_MS, it stays that long when no --stay is given.
// One that stays first records its process id in "<log name>.pid", so that a
// test can end it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef RECORDING_STAY_MS
#define RECORDING_STAY_MS 0
#endif

// The wide path: a folder whose name the code page cannot hold has no narrow
// path that leads back to it.
static std::wstring PathWithoutExtension() {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring stem = path;
    const size_t dot = stem.find_last_of(L'.');
    const size_t separator = stem.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator))
        stem.erase(dot);
    return stem;
}

static bool Append(const std::wstring& path, const std::string& line) {
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr)
        return false;
    std::fprintf(file, "%s\n", line.c_str());
    return std::fclose(file) == 0;
}

int main(int argc, char** argv) {
    std::string line;
    const char* ready = nullptr;
    unsigned long stayMs = RECORDING_STAY_MS;
    for (int i = 1; i < argc; ++i) {
        line += (i > 1 ? " " : "") + std::string(argv[i]);
        if (i + 1 < argc && std::strcmp(argv[i], "--ready") == 0)
            ready = argv[i + 1];
        if (i + 1 < argc && std::strcmp(argv[i], "--stay") == 0)
            stayMs = std::strtoul(argv[i + 1], nullptr, 10);
    }
    const std::wstring stem = PathWithoutExtension();
    if (stayMs > 0)
        Append(stem + L".pid", std::to_string(GetCurrentProcessId()));
    if (!Append(stem + L".log", line))
        return 1;
    if (ready != nullptr) {
        if (FILE* file = std::fopen(ready, "wb"))
            std::fclose(file);
    }
    Sleep(stayMs);
    return 0;
}
