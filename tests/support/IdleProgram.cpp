// A stand-in process for tests: signals that it runs by creating the file named by
// its second argument (when given), then stays alive for the milliseconds given by
// its first argument (default 30000).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const unsigned long lifetime = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30000;
    if (argc > 2) {
        if (FILE* ready = std::fopen(argv[2], "wb"))
            std::fclose(ready);
    }
    Sleep(lifetime);
    return 0;
}
