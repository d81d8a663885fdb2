#pragma once

#include <string>

// Whether the drive that holds `path` (ANSI: a file, or a folder ending with a
// backslash) has room for
// `bytes` more, as far as the system tells the calling user. A drive whose free
// space cannot be read (a folder that does not exist yet, a network share that
// answers nothing) counts as having room: the write itself then fails and says
// why, so no update is refused on a guess.
bool HasRoomFor(const std::string& path, unsigned long long bytes);
