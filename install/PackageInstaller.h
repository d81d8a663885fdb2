#pragma once

#include <functional>
#include <set>
#include <string>

class CPackageFile;
class UpdateJob;

// Installs the one file that a package carries. All paths are ANSI texts.

// What one install operation did, for the run log.
struct InstallReport {
    std::string failure; // why nothing was extracted or run; empty otherwise
    std::string placed;  // where a new file was put into place; empty when nowhere
};

// Extracts the package into its own folder (the update folder), moves the old
// target aside and copies the new file over it; a failed copy is recorded in the
// job. A file that the conflict list names as a source, and that a member would
// overwrite, first moves to a free name in the update folder, its entries
// following it. The installed member is the first, in byte order, that no entry
// of the update folder had before the extraction, else the first written. What
// else the extraction wrote there is deleted before this returns, except files
// that a conflict names.
//
// The aside is "<target>rename_file", or the first free "<target>rename_file<n>"
// when that name is taken by a file the job's journal does not prove the
// program's own; an own stale aside there is deleted first, or renamed back when
// the target is missing. The aside is recorded in the journal; after a good copy
// it is deleted (or registered for deletion at restart), after a failed one it
// is renamed back, and a rename back that fails leaves it, logged. True when the
// cabinet was extracted, whatever became of the copy; false, with the reason in
// the report, when the extraction failed, the target is a folder, the member
// lies inside a folder, or the target's drive has no room for the file ("not
// enough space on the drive of <target>", before the old file is moved).
// The cabinet is read through its open file only (see CPackageFile); one that
// is not open fails as CCabinet::Extract says.
bool InstallPackage(UpdateJob& job, const CPackageFile& packageFile, const std::string& target,
                    InstallReport* report = nullptr);

// Extracts the package and copies the member that carries the target's own name
// (cut before ".cab") into the target's folder; a failed copy is recorded in the
// job; the cabinet's other members are deleted before this returns. False, with
// the reason in the report, when the extraction failed, the cabinet holds no
// member of that name, the target is a folder, or the target's drive has no
// room for the file.
bool InstallNamedCopy(UpdateJob& job, const CPackageFile& packageFile, const std::string& target,
                      InstallReport* report = nullptr);

// Where InstallNamedCopy puts its copy for `target`: the target's folder and
// its name cut before ".cab".
std::string NamedCopyDestination(const std::string& target);

// Starts the package file as a program, with its quoted path as its command
// line; true when it started and ended within 5000 ms. A signed updater checks
// the program's signature through its open file, which holds it unchanged
// until the program has run. `announce`, when given, is called once the
// signature passed, right before the start: false keeps the program from
// starting; `notStarted` is called when the start then fails, `started` as
// soon as the program's process exists.
bool RunPackageProgram(const CPackageFile& packageFile, InstallReport* report = nullptr,
                       const std::function<bool()>& announce = nullptr,
                       const std::function<void()>& notStarted = nullptr,
                       const std::function<void()>& started = nullptr);

// Copies source over destination; when that fails the pair is recorded in the
// job. The source is deleted after a good copy unless a conflict of the job
// names it: what the conflict list names must still be there for the product.
void CopyOrRecordConflict(const std::string& source, const std::string& destination, UpdateJob& job,
                          InstallReport* report = nullptr);

// The first name, in byte order, that `after` holds and `before` does not; empty
// when there is none.
std::string FirstNewName(const std::set<std::string>& after, const std::set<std::string>& before);
