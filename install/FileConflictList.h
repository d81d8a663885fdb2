#pragma once

#include "install/FileConflict.h"

#include <string>
#include <vector>

class UpdateJob;

// The ANSI path of "fileconflict.conf" in the per-user configuration folder;
// empty when it cannot be had.
std::string FileConflictListPath();

// The entries of the conflict list as it is now, in its order; none when there
// is no list. Reading never creates the list.
std::vector<ListedFileConflict> ReadFileConflicts();

// Writes the job's failed copies into "fileconflict.conf" in the per-user
// configuration folder, one section "file<i>" with "src" and "dst" each. The
// list is replaced whole (see ox_inifile::set_durable): interrupted at any point,
// it holds the earlier list or the new one. An earlier entry whose source the
// run moved to a free name, and whose section this run does not renumber, is
// given the new name. True when the list was saved.
bool WriteFileConflicts(const UpdateJob& job);
