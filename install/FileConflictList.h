#pragma once

class UpdateJob;

// Writes the job's failed copies into "fileconflict.conf" in the per-user
// configuration folder, one section "file<i>" with "src" and "dst" each.
void WriteFileConflicts(const UpdateJob& job);
