#pragma once

#include <string>

// Folder of the running executable, ending with a backslash (for an executable in
// a drive's root, the root itself, such as C:\). Returns 1 and fills *folder on
// success; 0, leaving *folder unchanged, on failure or without an out-parameter.
int GetModuleFolder(std::wstring* folder);

// True when a file or a folder of that name exists, as the run-time library's
// access check with mode 0 answers: a folder may end with a separator, and the
// "\\?\" and "\\.\" forms count. False for null.
bool PathExists(const char* path);
// The same test for a wide path, which reaches the folder the system named
// whatever the ANSI code page can hold.
bool PathExists(const std::wstring& path);
