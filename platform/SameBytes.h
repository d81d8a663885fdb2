#pragma once

#include <string>

// Whether the two files (ANSI paths) hold the same bytes; false when either
// cannot be read. The files are opened sharing everything, so a file that
// another program holds open is still compared.
bool FilesHoldSameBytes(const std::string& first, const std::string& second);
