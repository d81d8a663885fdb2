#pragma once

#include <string>

// A Windows error for a person to read: "error 5 (Access is denied.)", with the
// system's own message where it has one.
std::string WindowsErrorText(unsigned long error);
