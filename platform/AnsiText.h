#pragma once

#include <string>

// The one conversion between wide text and the system's ANSI code page. Paths
// come from the system in wide form and reach the narrow file functions through
// these two, so every path of the program is converted the same way.
std::string WideToAnsi(const std::wstring& wide);
std::wstring AnsiToWide(const std::string& ansi);

// UTF-8 forms, for the run log: texts that come from the manifest and from
// cabinets are ANSI and are written there as UTF-8.
std::string WideToUtf8(const std::wstring& wide);
std::string AnsiToUtf8(const std::string& ansi);
