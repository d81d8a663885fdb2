#pragma once

class UpdateJob;

// Writes the job's failed copies into "fileconflict.conf" in the per-user
// configuration folder, one section "file<i>" with "src" and "dst" each. The
// list is replaced whole (see ox_inifile::set_durable): interrupted at any point,
// it holds the earlier list or the new one.
void WriteFileConflicts(const UpdateJob& job);
