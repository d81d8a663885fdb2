#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

class UpdateJob;

// The manifest is read once, into memory, and everything the run decides and
// applies comes from those bytes: a file read again could have been replaced
// in between by a writer racing the run.

// The largest manifest and signature that a run reads. A real manifest of
// thousands of packages stays far below the first; a detached signature of one
// certificate is a few kilobytes. Anything larger comes from a faulty or hostile
// mirror and is refused before it is read.
constexpr unsigned long long kManifestByteLimit = 32ull * 1024 * 1024;
constexpr unsigned long long kSignatureByteLimit = 64ull * 1024;

enum class FileReadResult { read, missing, tooLarge, unreadable };

// Reads the whole file at `path` (ANSI) into *bytes through one handle, when it
// has at most `limit` bytes. With `create`, a missing file is created empty (as
// the manifest always was) and read as empty.
FileReadResult ReadFileBytes(const std::string& path, unsigned long long limit, bool create,
                             std::string* bytes);

// The run log's reason for a read that did not give the bytes of `what`.
std::string FileReadRefusal(FileReadResult result, const char* what, unsigned long long limit);

// The parts of a manifest that the run uses, parsed from one set of bytes.
struct ManifestContent {
    // One record for every section that has a "version" value, in the order of
    // the sections' first appearance.
    std::vector<PackageInfo> packages;
    // The "update" section's code page mark as it stands; empty without one.
    std::string codePageMark;
    // The "update" section's serial; 0 when it has none that is well formed
    // (see ParseUpdateSerial).
    long long serial = 0;
};

ManifestContent ParseManifest(const std::string& bytes);

// The SHA-256 of a manifest's bytes in lower-case hexadecimal, as the state
// records name a manifest; empty when it cannot be had.
std::string ManifestDigestOf(const std::string& bytes);

// Reads the manifest at `path` into the job: its bytes, their digest and what
// they say. A missing manifest is created empty; an existing one is not
// changed. One too large to read, or unreadable, leaves the job without
// packages and with the reason in job.manifestRefusal.
void ReadManifest(const std::string& path, UpdateJob& job);

// The package records of the manifest at `path`, for a reader that has no
// update job (the publishing tool); none when it cannot be read.
std::vector<PackageInfo> ReadManifestPackages(const std::string& path);

// True when a byte of `bytes` lies outside 7-bit ASCII.
bool HoldsNonAscii(const std::string& bytes);

// The code page that a mark names: 1 to 65535 in decimal digits alone; 0 for
// any other text.
unsigned ParseCodePageMark(const std::string& mark);

// The run log's line for a manifest whose code page mark (the "codepage" of its
// "update" section, which the publishing tool writes) is `mark`, read by a
// program whose ANSI code page is `ansiCodePage`: a warning when the mark names
// another code page or none at all; empty when it names this one or is missing
// (a manifest of a tool that wrote no mark).
std::string CodePageMarkWarning(const std::string& mark, unsigned ansiCodePage);
