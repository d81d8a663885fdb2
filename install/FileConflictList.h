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
// configuration folder, one section "file<i>" with "src" and "dst" each, i
// counted from 0. An earlier entry found in such a section moves with all its
// keys to the first free "file<n>"; one whose destination this run installed or
// recorded a conflict for leaves the list, and its source (a file of the update
// folder that no entry names any more) is deleted once the list is saved.
// Then the "file<n>" sections are numbered from 0 up without a gap, in the
// order of their numbers, each with all its keys; other sections stay.
// The list is replaced whole (see ox_inifile::set_durable): interrupted at any
// point, it holds the earlier list or the new one, and every file either names
// holds what it promised, since the run never moves or writes over a listed
// file. True when the list was saved; the job's earlier entries are then the
// ones still listed.
// The list the job loaded is the one written back, so nothing reads it twice.
bool WriteFileConflicts(UpdateJob& job);
