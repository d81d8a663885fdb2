#pragma once

#include <string>

// Puts a copy of `source` (with its attributes and times, as CopyFileA gives
// them) under the name `destination`, replacing the file there, in a way that
// survives a kill or a power cut: the copy is written under a temporary name in
// the destination's folder, flushed to the disk, and only then renamed over the
// destination with write-through. At any moment the destination's name holds
// the old file or the whole new one.
//
// A destination that a plain copy onto it would refuse (read-only or hidden) is
// refused too. Returns 0 when the new file is in place, otherwise the Windows
// error of the step that failed; the temporary file is gone either way.
unsigned long CopyIntoPlace(const std::string& source, const std::string& destination);

// The temporary name CopyIntoPlace uses in the folder of `destination`: short
// and fixed, so that it never lengthens a path beyond what the destination's
// own name needs, and never the destination's own name.
std::string TemporaryNameFor(const std::string& destination);
