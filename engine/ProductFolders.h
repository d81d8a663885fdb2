#pragma once

#include <string>

// The product's own folders, each ending with a backslash.
struct ProductFolders {
    std::wstring installFolder;    // the folder of the running executable
    std::wstring dictionaryFolder; // installFolder + "Plugin\VAZara08\DICTS\"

    std::wstring GetInstallFolder() const { return installFolder; }
    std::wstring GetDictionaryFolder() const { return dictionaryFolder; }
};
