// Stands in for the product's main program: records its command line in
// "vantle-ran.txt" beside itself and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string record = path;
    record = record.substr(0, record.find_last_of('\\') + 1) + "vantle-ran.txt";
    FILE* file = std::fopen(record.c_str(), "wb");
    if (file == nullptr)
        return 1;
    std::fputs(GetCommandLineA(), file);
    std::fclose(file);
    return 0;
}
