// Checks the program named by its argument as a signed updater checks a
// program package, through the package's open file, and then, while that file
// holds it, tries to change, rename and delete it, as another process could
// between the check and the start. Exit code: 0 when the check passed and every attempt was
// refused; otherwise the sum of 1 (the check failed), 2 (opened for writing), 4 (renamed), 8
// (deleted).
#include "install/PackageFile.h"
#include "trust/ProgramSignature.h"

#include <windows.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 100;
    const std::string program = argv[1];
    const CPackageFile file(program);
    const CProgramSignatureCheck check(program, file.Handle());
    int outcome = check.Passed() ? 0 : 1;
    const HANDLE writer = CreateFileA(program.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        outcome += 2;
        CloseHandle(writer);
    }
    const std::string moved = program + ".moved";
    if (MoveFileA(program.c_str(), moved.c_str())) {
        outcome += 4;
        MoveFileA(moved.c_str(), program.c_str());
    }
    if (DeleteFileA(program.c_str()))
        outcome += 8;
    return outcome;
}
