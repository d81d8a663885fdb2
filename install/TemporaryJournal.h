#pragma once

#include "platform/UniqueHandle.h"

#include <functional>
#include <map>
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
// deleted). Older journals hold only "+" and "-" lines and read the same. A run
// that ends keeps the journal only for what is still recorded then; otherwise
// it deletes it.
class CTemporaryJournal {
public:
    CTemporaryJournal() = default; // closed: records nothing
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
    Leftovers Open(const std::string& path, const std::vector<std::string>& folders,
                   const std::function<bool(const std::string&)>& isListed = nullptr);
    bool IsOpen() const { return m_file.IsValid(); }
    // Deletes the journal, or, while something stays recorded, leaves it holding
    // just that.
    void Close();

    // The caller is about to create the temporary file `path`, a name it found
    // free: the line is on the disk before this returns, so a kill at any later
    // moment, or a power cut, leaves a provable record.
    void WillCreate(const std::string& path);
    // The caller is about to move a target aside to `path`, a name it found
    // free. Not flushed: the rename it announces is not written through either.
    void WillMoveAside(const std::string& path);
    // The caller is about to save a conflict list without the entries whose
    // sources are `paths`, and then to delete those files: the lines are on the
    // disk before this returns, so a run stopped between the save and the
    // deletions leaves the files provably the program's own.
    void WillDeleteSuperseded(const std::vector<std::string>& paths);
    // Records `path` released when the system reports its name free
    // (ERROR_FILE_NOT_FOUND), and then returns true; anything else (the file
    // still there, a refused query) keeps it recorded for a later run.
    bool ReleaseIfGone(const std::string& path);
    // Records `path` released although its name is taken: the caller found that
    // the file there is not one it created.
    void Forget(const std::string& path);

    // True when `path` is an aside that this journal records as the updater's
    // own (from this run, or carried over from an earlier one).
    bool IsOwnAside(const std::string& path) const;

private:
    struct Entry {
        char sign; // '+' temporary file, '*' aside, '#' superseded source
        std::string path;
    };

    void Record(char sign, const std::string& path, bool flush);
    void Append(const std::string& line, bool flush);
    bool KeepsEarlier(const Entry& entry, const std::vector<std::string>& folders,
                      const std::function<bool(const std::string&)>& isListed,
                      Leftovers* deleted);
    std::string OpenLines() const;

    CHandle m_file;
    std::string m_path;
    std::map<std::wstring, Entry> m_open; // by PathKey
};
