#pragma once

#include "platform/UniqueHandle.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// The record of the files that runs create beside the product's files (the
// copies' temporary files and the old targets moved aside), kept in the
// configuration folder. A run that is killed leaves its temporary file, and a
// run may have to leave an aside it cannot delete; only the record tells a
// later run that such a file is the updater's own and may go. A file of the
// same name that no run recorded (a product's own, or one the record never
// reached) is never deleted.
//
// Lines: "+<path>" before a temporary file is created, "*<path>" once a target
// was moved aside to <path>, "#<path>" before a conflict list is saved without
// the entry whose source <path> is (the run deletes that file after the save),
// "-<path>" once the system reports that name free again (renamed into place or
// deleted), ">" + <update digest> + " " + <package> before a program package
// is started (see WillStartProgram) and "!" with the same text once it has
// started (ProgramStarted). Older journals hold only "+" and "-" lines
// and read the same. A run that ends keeps the journal only for what is still
// recorded then; otherwise it deletes it.
//
// Write-ahead: every record that a later start needs is flushed before the step
// it announces, and each Will... call says whether it is: a journal that could
// not be opened, or whose record could not be written or flushed (its drive
// full), refuses every later step it would announce, so nothing is done that a
// later start could not prove its own.
class CTemporaryJournal {
public:
    CTemporaryJournal() = default; // never opened: records nothing, refuses nothing
    ~CTemporaryJournal();          // closes it
    CTemporaryJournal(const CTemporaryJournal&) = delete;
    CTemporaryJournal& operator=(const CTemporaryJournal&) = delete;

    // What the lines of a journal file leave recorded (sign and path), in the
    // order of their first record.
    using EntryList = std::vector<std::pair<char, std::string>>;
    static EntryList UnreleasedEntries(const std::string& journal);

    // What Open deleted.
    struct Leftovers {
        int temporaries = 0;
        int supersededSources = 0;
    };
    // Deletes the temporary files that earlier runs recorded and did not
    // release, as far as each has a temporary file's name and lies inside one of
    // `folders` (each ending with a backslash); a read-only one is cleared of
    // that bit first. A recorded superseded source inside `folders` goes too,
    // unless `isListed` says that the conflict list names it (the run that
    // recorded it was stopped before its list was saved, so the file is still a
    // promise). What cannot be deleted now, and every recorded aside that is
    // still there, stays recorded in the journal it then starts at `path`.
    // The program starts it finds recorded stay only when they were recorded
    // for `updateDigest` (the manifest that this run applies): a start of
    // another update, or of none, is no start of this one.
    Leftovers Open(const std::string& path, const std::vector<std::string>& folders,
                   const std::function<bool(const std::string&)>& isListed = nullptr,
                   const std::string& updateDigest = std::string());
    bool IsOpen() const { return m_file.IsValid(); }
    // Deletes the journal, or, while something stays recorded, leaves it holding
    // just that.
    void Close();

    // The caller is about to create the temporary file `path`, a name it found
    // free: the line is on the disk when this returns true, so a kill at any
    // later moment, or a power cut, leaves a provable record. False: the file
    // must not be created.
    bool WillCreate(const std::string& path);
    // The caller is about to move a target aside to `path`, a name it found
    // free: as WillCreate. Without the record a power cut after the rename
    // would leave the old target under a name no later start knows as its own.
    // `temporary`, when given, is the free name that the copy after the move
    // will take: it is recorded too, and both lines share one flush, so the
    // copy finds its record there (RecordsTemporary) and needs no flush of
    // its own. A name the copy did not take is released after it.
    bool WillMoveAside(const std::string& path, const std::string& temporary = std::string());
    // True when this journal records `path` as a temporary file whose line is
    // on the disk (every such line is flushed before Will... returns).
    bool RecordsTemporary(const std::string& path) const;
    // The caller is about to save a conflict list without the entries whose
    // sources are `paths`, and then to delete those files: the lines are on the
    // disk when this returns true, so a run stopped between the save and the
    // deletions leaves the files provably the program's own. False: the files
    // must stay (the list may still be saved: they are then only litter).
    bool WillDeleteSuperseded(const std::vector<std::string>& paths);
    // The caller is about to start program package `package` (a text that
    // tells the package apart within its manifest) of the update whose manifest
    // digest is `updateDigest`: true once that is on the disk. False: the
    // program must not start, since a repeat of the update could not know it
    // started. An empty `updateDigest` (no update to repeat) records nothing.
    bool WillStartProgram(const std::string& updateDigest, const std::string& package);
    // The program has started: a repeat of the update passes over it. Only
    // this record counts for a repeat; a start announced and never confirmed
    // (a kill inside the start) leaves the program to be started again.
    void ProgramStarted(const std::string& updateDigest, const std::string& package);
    // The program did not start after all: a repeat starts it.
    void ProgramNotStarted(const std::string& updateDigest, const std::string& package);
    // True when an earlier attempt of the update `updateDigest`, one this
    // journal carries over from, recorded the start of `package`.
    bool StartedEarlier(const std::string& updateDigest, const std::string& package) const;
    // Drops the program starts recorded: the update is done, and a later one,
    // even of the same bytes, is another.
    void ForgetProgramStarts();
    // Records `path` released when the system reports its name free
    // (ERROR_FILE_NOT_FOUND), and then returns true; anything else (the file
    // still there, a refused query) keeps it recorded for a later run.
    bool ReleaseIfGone(const std::string& path);
    // Records `path` released although its name is taken: the caller found that
    // the file there is not one it created. A path not recorded needs nothing.
    void Forget(const std::string& path);

    // True when `path` is an aside that this journal records as the updater's
    // own (from this run, or carried over from an earlier one).
    bool IsOwnAside(const std::string& path) const;

private:
    struct Entry {
        char sign; // '+' temporary file, '*' aside, '#' superseded source, '>' start
        std::string path;
    };

    // Records one line; with `flush`, true only once it is on the disk.
    bool Record(char sign, const std::string& path, bool flush);
    bool Append(const std::string& line, bool flush);
    // True when the steps that records announce may be taken.
    bool Recording() const { return !m_broken; }
    bool KeepsEarlier(const Entry& entry, const std::vector<std::string>& folders,
                      const std::function<bool(const std::string&)>& isListed,
                      Leftovers* deleted);
    std::string OpenLines() const;

    CHandle m_file;
    std::string m_path;
    // Opened without a file, or a record failed: announced steps are refused.
    bool m_broken = false;
    // The program starts that earlier attempts of this update recorded.
    std::set<std::wstring> m_earlierStarts;
    std::map<std::wstring, Entry> m_open; // by PathKey
};
