// Extracts a cabinet with CCabinet::Extract in a process of its own:
//   ExtractCabinet <cabinet> <destination\>   exit code 0 when extracted
#include "install/Cabinet.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    CCabinet cabinet;
    return cabinet.Extract(argv[1], argv[2]) ? 0 : 1;
}
