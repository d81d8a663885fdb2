// Stands in for a program package: records its process id in a file named after
// its own path with ".pid" appended, then ends at once, or after 30 s when its
// file name contains "slow".
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    char self[32768] = {};
    GetModuleFileNameA(nullptr, self, sizeof(self));
    const std::string path = self;
    if (FILE* pid = std::fopen((path + ".pid").c_str(), "wb")) {
        std::fprintf(pid, "%lu", GetCurrentProcessId());
        std::fclose(pid);
    }
    if (path.substr(path.find_last_of('\\') + 1).find("slow") != std::string::npos)
        Sleep(30000);
    return 0;
}
