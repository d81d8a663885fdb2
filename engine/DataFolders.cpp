#include "engine/DataFolders.h"

#include "engine/ConfigFolders.h"
#include "platform/AnsiText.h"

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
    const std::string ansi = WideToAnsi(configPath);
    // The product's own component is the last one: an application-data folder
    // whose path holds a "config" folder of its own must not move the data folder
    // above the product's.
    const size_t at = ansi.rfind("\\config\\");
    if (at == std::string::npos)
        return {};
    return ansi.substr(0, at + 1);
}
