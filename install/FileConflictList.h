#pragma once

#include "install/FileConflict.h"

#include <memory>
#include <string>
#include <vector>

class UpdateJob;
class ox_inifile;

// The ANSI path of "fileconflict.conf" in the per-user configuration folder;
// empty when it cannot be had.
std::string FileConflictListPath();

// The conflict list as the run finds it, loaded once for the whole run (a list
// that earlier runs made long takes a while to read); null when there is none.
// Opening never creates the list.
std::unique_ptr<ox_inifile> OpenFileConflicts();

// The entries of a loaded list, in its order.
std::vector<ListedFileConflict> ReadFileConflicts(ox_inifile& list);

// Writes the job's failed copies into "fileconflict.conf" in the per-user
// configuration folder, one section "file<i>" with "src" and "dst" each. The
// list is replaced whole (see ox_inifile::set_durable): interrupted at any point,
// it holds the earlier list or the new one. An earlier entry whose source the
// run moved to a free name, and whose section this run does not renumber, is
// given the new name. True when the list was saved.
// The list the job loaded is the one written back, so nothing reads it twice.
bool WriteFileConflicts(UpdateJob& job);
