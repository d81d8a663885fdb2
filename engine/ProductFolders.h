#pragma once

#include <string>

// The product's own folders, each ending with a backslash.
struct ProductFolders {
    std::wstring installFolder;    // the folder of the running executable
    std::wstring dictionaryFolder; // installFolder + "Plugin\VAZara08\DICTS\"
    // The narrow forms that the file functions take; empty when the install
    // folder cannot be named in the ANSI code page, and then nothing is
    // installed.
    std::string installFolderAnsi;
    std::string dictionaryFolderAnsi;

    std::wstring GetInstallFolder() const { return installFolder; }
    std::wstring GetDictionaryFolder() const { return dictionaryFolder; }
};

// Fills every form from the install folder (ending with a backslash).
ProductFolders ProductFoldersOf(const std::wstring& installFolder);
