#pragma once

#include <string>

// The one conversion between wide text and the system's ANSI code page. Paths
// come from the system in wide form and reach the narrow file functions through
// these two, so every path of the program is converted the same way.
std::string WideToAnsi(const std::wstring& wide);
std::wstring AnsiToWide(const std::string& ansi);
// The wide form of text in a given code page; AnsiToWide is this for CP_ACP.
std::wstring CodePageToWide(const std::string& narrow, unsigned codePage);

// UTF-8 for the texts that leave the program as UTF-8, such as the run log's
// lines; texts of the code page (the manifest's, the cabinets' member names) go
// through the wide form first, so they take the same conversion as paths.
std::string WideToUtf8(const std::wstring& wide);
std::string AnsiToUtf8(const std::string& ansi);
