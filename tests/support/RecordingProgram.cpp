// A stand-in for a program that the updater starts (the product's main program,
// a program package). Each start appends one line with its arguments, joined by
// single blanks, to a log beside the program named like it with ".log" in place
// of its extension: vantle.exe writes vantle.log, a package tool.cab tool.log.
// Built with RECORDING_PAUSE_MS, it then stays alive that long.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string LogPath() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string log = path;
    const size_t dot = log.find_last_of('.');
    const size_t separator = log.find_last_of("\\/");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        log.erase(dot);
    return log + ".log";
}

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    if (FILE* log = std::fopen(LogPath().c_str(), "ab")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
#ifdef RECORDING_PAUSE_MS
    Sleep(RECORDING_PAUSE_MS);
#endif
    return 0;
}
