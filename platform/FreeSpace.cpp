#include "platform/FreeSpace.h"

#include "platform/PathNames.h"
#include "platform/StepClock.h"

#include <windows.h>

bool HasRoomFor(const std::string& path, unsigned long long bytes) {
    const CStepTimer timer(RunStep::RoomCheck);
    // The call needs an existing folder; a file's own folder serves for it.
    const std::string folder = FolderWithBackslash(path);
    ULARGE_INTEGER available = {};
    if (folder.empty() || !GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
        return true;
    return available.QuadPart >= bytes;
}
