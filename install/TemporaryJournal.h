#pragma once

#include "platform/UniqueHandle.h"

#include <string>
#include <vector>

// The record of the temporary files that a run creates beside its targets, kept
// in the configuration folder. A run that is killed leaves its temporary file;
// only the record tells the next run that the file is the updater's own and may
// go. A file of the same name that no run recorded (a product's own, or one the
// record never reached) is never deleted.
//
// Lines: "+<path>" once the file exists, "-<path>" once it no longer does under
// that name (renamed into place or deleted). A run that ends leaves no journal.
class CTemporaryJournal {
public:
    CTemporaryJournal() = default; // closed: records nothing
    ~CTemporaryJournal();          // closes it
    CTemporaryJournal(const CTemporaryJournal&) = delete;
    CTemporaryJournal& operator=(const CTemporaryJournal&) = delete;

    // Deletes what an interrupted run recorded and did not release, as far as it
    // is a temporary file of the updater's name inside one of `folders` (each
    // ending with a backslash), then starts an empty journal at `path`. Returns
    // the number of files deleted.
    int Open(const std::string& path, const std::vector<std::string>& folders);
    bool IsOpen() const { return m_file.IsValid(); }
    // Once every temporary file is gone: deletes the journal.
    void Close();

    // The caller has just created `path`; the line is on the disk before this
    // returns, so a kill at any later moment leaves a provable record.
    void Created(const std::string& path);
    void Released(const std::string& path);

private:
    void Append(const std::string& line, bool flush);

    CHandle m_file;
    std::string m_path;
};
