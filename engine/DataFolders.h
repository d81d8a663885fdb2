#pragma once

#include <string>

// The product's folder below the all-users (common) or the per-user
// application-data folder, in ANSI form with a trailing backslash; empty when the
// configuration folder cannot be obtained, which it cannot through a reparse
// point (a folder link, a junction, a symbolic link; see GetConfigFilePath).
// Both create the configuration folder when it is missing.
std::string GetCommonDataFolder();
std::string GetUserDataFolder();

// The configuration folder path cut before its own "config\" component, in ANSI
// form; empty when the path has no such component, or when the folder cannot be
// named in the ANSI code page.
std::string DataFolderFromConfigPath(const std::wstring& configPath);
