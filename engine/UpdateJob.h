#pragma once

#include "engine/PackageInfo.h"
#include "engine/ProductFolders.h"
#include "install/FileConflict.h"
#include "install/PackageFile.h"
#include "install/TemporaryJournal.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The state of one update run. Created, used and destroyed on the worker thread:
// construction finds the folders and reads the manifest, Apply installs the
// packages, the worker then saves the conflict list (WriteFileConflicts), in a
// step its exception handling covers, which a destructor could not be, and only
// once it is saved does Cleanup commit the run: the manifest goes, then the
// cabinets.
class ox_inifile;

class UpdateJob {
public:
    // progressWindow refers to the progress dialog's handle variable; it is read
    // at every post, so the handle in force at that moment is used.
    explicit UpdateJob(const HWND& progressWindow);
    // Runs the job for the product installed in installFolder (ending with a
    // backslash) instead of the executable's folder.
    UpdateJob(const HWND& progressWindow, const std::wstring& installFolder);
    virtual ~UpdateJob();

    UpdateJob(const UpdateJob&) = delete;
    UpdateJob& operator=(const UpdateJob&) = delete;

    // Installs every package in manifest order and posts one progress message for
    // each package of a known type, then starts the post-install script. A
    // package whose manifest texts would lead outside the product's folders, or
    // whose file fails the size or checksum test, is reported failed untouched.
    // The journal (temporaryJournal) stays open: the list's save records in it
    // the sources it will delete, and the run closes it after that save.
    void Apply();
    // Commits the run, once its conflict list is saved (see Cleanup.cpp for the
    // steps and what a stop between them leaves), then deletes the update
    // folder's entries whose name ends in ".cab".
    void Cleanup();
    // Starts "register.bat" of the install folder hidden, without waiting for it;
    // true when the shell accepted the request.
    bool RunPostInstallScript();

    int PackageCount() const;

    // True when an entry of the conflict list, one of this run's failed copies
    // or one that an earlier run left in the list, names `path` as its source:
    // such a file is the product's to place, and the run neither deletes nor
    // overwrites it. Names are compared as Windows compares them, and a path
    // that reaches a listed file by another name (its short alias) names it too.
    bool IsConflictSource(const std::string& path) const;
    // The source as the list names it of the file that `path` reaches; empty
    // when no entry names that file.
    std::string ConflictSourceAt(const std::string& path) const;
    // Takes the entries that the conflict list holds as the run begins.
    void SetEarlierConflicts(std::vector<ListedFileConflict> conflicts);
    // False when the conflict list is there and the run could not open it for
    // writing (another program holds it without write sharing, or it is
    // read-only): it cannot be saved this run. Known before any package is
    // applied; a list the run opened stays open for writing until its save,
    // so no other program can take such a hold meanwhile.
    bool CanSaveConflictList() const;
    // False when the conflict list is there and could not even be read (held
    // without read sharing): what its entries name is unknown.
    bool ReadConflictListEntries() const;
    // True when an entry that the conflict list held as the run began names
    // `destination` as its dst.
    bool IsListedDestination(const std::string& destination) const;
    // Tells the job that this run put a file in place at `destination`.
    void NoteInstalled(const std::string& destination);
    // The destinations, by PathKey, that this run installed or recorded a
    // conflict of its own for: an earlier entry for one of them is out of date.
    std::set<std::wstring> SupersedingDestinations() const;

    // Hands one event of the run to the run log, when the job has one.
    void Log(const std::string& event) const;

    // Inserts the update folder's entry names, files and folders, leaving out
    // every name that begins with a dot; true when `names` is non-empty then.
    bool ListUpdateFolder(std::set<std::string>& names) const;

    std::vector<PackageInfo> packages;
    // The cabinet of each package, by its index in `packages`, that a signed
    // updater's admission opened and hashed: the package is applied from that
    // open file (see CPackageFile). Empty when the admission opened none; the
    // apply loop then opens each cabinet itself.
    std::vector<CPackageFile> packageFiles;
    ProductFolders folders;
    const HWND& progressWindow;
    std::string manifestPath;
    // The manifest's bytes as the run read them, once (see ReadManifest): the
    // signature is checked over them and the packages, serial and code page
    // mark are parsed from them.
    std::string manifestBytes;
    // Their SHA-256 in lower-case hexadecimal.
    std::string manifestDigest;
    // Why the manifest could not be read (too large, unreadable); empty when it
    // was read or is missing.
    std::string manifestRefusal;
    // The manifest's code page mark as it stands; empty without one.
    std::string manifestCodePageMark;
    // The manifest's update serial; 0 without a well-formed one.
    long long manifestSerial = 0;
    // The serial of a signed update that was admitted (see AdmitUpdate),
    // recorded as pending before the commit point and confirmed after it; 0
    // for nothing to record.
    long long admittedSerial = 0;
    // True when the manifest's bytes were committed by an earlier run (see
    // AdmitUpdate): nothing is applied, the cleanup only tidies up.
    bool alreadyCommitted = false;
    std::vector<FileConflict> fileConflicts;
    // The entries that the conflict list held when the run began
    // (SetEarlierConflicts), and the list itself, loaded once for the run.
    std::vector<ListedFileConflict> earlierConflicts;
    std::unique_ptr<ox_inifile> conflictList;

    // The temporary files that the copies into place create (see
    // CTemporaryJournal); open while Apply runs.
    CTemporaryJournal temporaryJournal;
    // Receives the run's events, one line of the run log each (UTF-8); empty
    // when the run keeps no log.
    std::function<void(const std::string&)> logEvent;

private:
    bool DeleteManifest() const;
    int DeleteCabinets() const;
    // The commit point and what must precede it; false when the run did not
    // commit (logged).
    bool Commit();
    std::vector<std::string> SharedSerialRecords() const;

    // Why the manifest of a committed run could not be deleted; empty when it was.
    std::string m_manifestKept;

    // The listed source whose key is `key`; empty when none is.
    std::string ListedSourceWithKey(const std::wstring& key) const;

    // The sources of earlierConflicts by PathKey: an earlier list may be long.
    std::map<std::wstring, std::string> m_earlierSources;
    // The destinations this run installed, by PathKey.
    std::set<std::wstring> m_installedKeys;
};

// The update folder: the install folder + "update\" (ANSI form).
std::string UpdateFolderOf(const ProductFolders& folders);
