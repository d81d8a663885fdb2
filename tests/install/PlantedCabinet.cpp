// A stranger's "cabinet.dll": announces that it was loaded by creating
// "planted-cabinet-loaded" beside itself.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(instance, path, sizeof(path));
    std::string marker = path;
    marker = marker.substr(0, marker.find_last_of('\\') + 1) + "planted-cabinet-loaded";
    HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}
