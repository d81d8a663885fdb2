#pragma once

// True when a process other than this one runs an executable whose base name
// equals baseName, ignoring the case of ASCII letters.
bool IsOtherProcessRunning(const char* baseName);
