#include "engine/DataFolders.h"

#include "engine/ConfigFolders.h"
#include "platform/NarrowPath.h"

static std::string DataFolder(bool common) {
    std::wstring configFolder;
    if (!GetConfigFilePath(L"", common, &configFolder))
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
