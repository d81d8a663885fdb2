#include "install/CopyIntoPlace.h"

#include "platform/PathNames.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

namespace {

constexpr char kTemporaryName[] = "~stowlark.tmp";
constexpr char kOtherTemporaryName[] = "~stowlark2.tmp";

constexpr DWORD kRefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// What a killed run left under the temporary name must not block this one,
// even when the copy made it read-only.
void DeleteEvenReadOnly(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// FlushFileBuffers needs a handle with write access, which a read-only copy
// refuses; the attribute is lifted for the flush and put back.
DWORD FlushToDisk(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    {
        const CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !FlushFileBuffers(file.Get()))
            error = GetLastError();
    }
    if (readOnly && !SetFileAttributesA(path.c_str(), attributes) && error == ERROR_SUCCESS)
        error = GetLastError();
    return error;
}

DWORD CopyFlushAndRename(const std::string& source, const std::string& temporary,
                         const std::string& destination) {
    if (!CopyFileA(source.c_str(), temporary.c_str(), TRUE))
        return GetLastError();
    if (const DWORD error = FlushToDisk(temporary))
        return error;
    if (!MoveFileExA(temporary.c_str(), destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    return ERROR_SUCCESS;
}

} // namespace

std::string TemporaryNameFor(const std::string& destination) {
    const char* name = lstrcmpiA(NameAfterFolder(destination).c_str(), kTemporaryName) == 0
                           ? kOtherTemporaryName
                           : kTemporaryName;
    return FolderWithBackslash(destination) + name;
}

unsigned long CopyIntoPlace(const std::string& source, const std::string& destination) {
    // A copy onto an existing read-only or hidden file is refused by the system;
    // a rename would replace it, so the refusal is made here.
    const DWORD attributes = GetFileAttributesA(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kRefusingAttributes) != 0)
        return ERROR_ACCESS_DENIED;
    const std::string temporary = TemporaryNameFor(destination);
    DeleteEvenReadOnly(temporary);
    const DWORD error = CopyFlushAndRename(source, temporary, destination);
    if (error != ERROR_SUCCESS)
        DeleteEvenReadOnly(temporary);
    return error;
}
