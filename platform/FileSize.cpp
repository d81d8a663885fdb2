/*
 * Joins the two 32-bit halves of the size: high 1 and low 5 give 4294967301.
 */
#include "platform/FileSize.h"

#include <windows.h>

unsigned long long FileSizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}
