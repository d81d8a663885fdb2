#pragma once

#include <string>

// Files the program made itself (extracted copies, temporary files) may carry a
// member's read-only bit; it must never keep the program from replacing or
// deleting them. Never call these on a file the program did not make.

// Clears the read-only bit, when the file has it.
void MakeWritable(const std::string& path);

// Deletes the file, read-only or not; true when it is gone.
bool DeleteOwnFile(const std::string& path);

// True when the system reports that nothing has this name (ERROR_FILE_NOT_FOUND,
// or ERROR_PATH_NOT_FOUND for a missing folder): a failed query for another
// reason (refused access, a name too long) is no proof.
bool NameIsFree(const std::string& path);
