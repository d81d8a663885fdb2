#pragma once

#include <string>

// The size of the file at `path` (ANSI) as its directory entry gives it; 0
// when the entry cannot be read.
unsigned long long FileSizeOf(const std::string& path);
