#include "engine/DataFolders.h"

#include "engine/ConfigFolders.h"
#include "platform/NarrowPath.h"

#include <windows.h>

#include <cwchar>

// True when a folder between the application-data folder and the product's
// data folder (the configuration folder less its "config\") is a folder link,
// a junction or a symbolic link, or cannot be looked at. Another user can
// create the all-users folder "corvessa" before the product does, as a link
// to a folder of theirs or of someone else: what the product writes there
// would land wherever the link points.
static bool ReachedThroughReparsePoint(const std::wstring& configFolder) {
    const size_t subPathLength = std::wcslen(kConfigSubPath);
    const size_t configLength = std::wcslen(L"config\\");
    if (configFolder.size() < subPathLength)
        return true;
    const size_t end = configFolder.size() - configLength;
    for (size_t i = configFolder.size() - subPathLength + 1; i < end; ++i) {
        if (configFolder[i] != L'\\')
            continue;
        const DWORD attributes = GetFileAttributesW(configFolder.substr(0, i).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return true;
    }
    return false;
}

static std::string DataFolder(bool common) {
    std::wstring configFolder;
    if (!GetConfigFilePath(L"", common, &configFolder) || ReachedThroughReparsePoint(configFolder))
        return {};
    return DataFolderFromConfigPath(configFolder);
}

std::string GetCommonDataFolder() {
    return DataFolder(true);
}

std::string GetUserDataFolder() {
    return DataFolder(false);
}

std::string DataFolderFromConfigPath(const std::wstring& configPath) {
    // The product's own component is the last one: an application-data folder
    // whose path holds a "config" folder of its own must not move the data folder
    // above the product's. The wide form is cut, where no character can end in
    // a backslash byte.
    const size_t at = configPath.rfind(L"\\config\\");
    if (at == std::wstring::npos)
        return {};
    // A folder that the code page cannot name is no data folder at all.
    std::string ansi;
    if (!SystemPathToAnsi(configPath.substr(0, at + 1), &ansi))
        return {};
    return ansi;
}
