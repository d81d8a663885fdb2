#pragma once

#include <string>

class CTemporaryJournal;

// Puts a copy of `source` (with its attributes and times, as CopyFileA gives
// them) under the name `destination`, replacing the file there, in a way that
// survives a kill or a power cut: the copy is written under a temporary name in
// the destination's folder, flushed to the disk, and only then renamed over the
// destination with write-through. At any moment the destination's name holds
// the old file or the whole new one.
//
// The temporary file is created new, under the first free name of
// TemporaryNameFor: a file that already has such a name, a product file or a
// killed run's leftover, is never replaced or deleted. A copy that the drive
// cuts short is a failure. A flush or rename refused by a sharing violation (a
// scanner opening the new file for a moment) is tried again for a bounded time.
// When the destination is held open by a program that shares writing but not
// deletion, the rename is refused and the source is copied over the
// destination in place, once the temporary file is gone and only when the
// drive has room for the whole file; a kill during that copy can leave a
// partly written destination.
//
// A destination that a plain copy onto it would refuse (read-only or hidden) is
// refused too. A copy that does not fit fails (ERROR_DISK_FULL) and leaves no
// partial file; the caller checks the room beforehand where a failure must
// come before anything else is changed. Returns 0 when the new file is
// in place, otherwise the Windows error of the step that failed; the temporary
// file is gone either way, as far as the system lets it be deleted. Each
// temporary file is recorded in `journal`, when one is given, before it is
// created (unless the journal records its name already, see
// CTemporaryJournal::WillMoveAside) and until the system reports its name free
// again; one that cannot be deleted stays recorded for a later run. A journal
// that cannot record it refuses the copy (ERROR_WRITE_FAULT).
unsigned long CopyIntoPlace(const std::string& source, const std::string& destination,
                            CTemporaryJournal* journal = nullptr);

// The temporary names CopyIntoPlace tries in the folder of `destination`, from
// attempt 0 on: short, so that they never lengthen a path much beyond what the
// destination's own name needs.
std::string TemporaryNameFor(const std::string& destination, int attempt = 0);

// The first of those names that the copy into `destination` would take now;
// empty when none is free or a name cannot be queried.
std::string FirstFreeTemporaryName(const std::string& destination);

// True when `name` has the form of those names.
bool IsTemporaryName(const std::string& name);
