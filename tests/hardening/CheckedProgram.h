#pragma once

#include <string>

// The program image that the hardening checks read and run: Stowlark.exe beside
// the test program, or the file that STOWLARK_CHECKED_IMAGE names (relative to
// the test program's folder unless absolute), such as a signed copy of it.
std::string CheckedProgramPath();
