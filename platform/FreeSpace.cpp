#include "platform/FreeSpace.h"

#include "platform/PathNames.h"
#include "platform/StepClock.h"

#include <windows.h>

bool HasRoomFor(const std::string& path, unsigned long long bytes) {
    const CStepTimer timer(RunStep::RoomCheck);
    // The call needs an existing folder; a file's own folder serves for it.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool isFolder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::string folder = isFolder ? path : FolderWithBackslash(path);
    ULARGE_INTEGER available = {};
    if (folder.empty() || !GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
        return true;
    return available.QuadPart >= bytes;
}
