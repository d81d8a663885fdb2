// Loads each library named on the command line by its bare name, with the default
// search order, the way a careless program would. Tests use it to show that a
// library planted beside a program really would be picked up in their set-up.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i)
        LoadLibraryW(argv[i]);
    return 0;
}
