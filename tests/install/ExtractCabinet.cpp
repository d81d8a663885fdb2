// Extracts a cabinet with CCabinet::Extract in a process of its own:
//   ExtractCabinet <cabinet> <destination\>   exit code 0 when extracted
//   ExtractCabinet --ordinary-load            loads "cabinet.dll" by the default
//                                             search; exit code 0 when it loaded
#include "install/Cabinet.h"

#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--ordinary-load") == 0)
        return LoadLibraryW(L"cabinet.dll") != nullptr ? 0 : 1;
    if (argc != 3)
        return 2;
    CCabinet cabinet;
    return cabinet.Extract(argv[1], argv[2]) ? 0 : 1;
}
