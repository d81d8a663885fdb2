#pragma once

#include "platform/UniqueHandle.h"

#include <map>
#include <string>
#include <vector>

// A way of folders below a folder taken as it is, each opened through a handle to
// the folder itself, never through a link, and held open without delete sharing:
// while it is held, none of its folders can be renamed, deleted or replaced by a
// link, so a path through them reaches the folders that were looked at (Windows
// keeps a folder opened without delete sharing where it is; Wine lets it be
// renamed, and there only what lay in place at the look is checked). Another user who can
// create a folder on the way (a folder made below %ProgramData% first) could
// otherwise send what is written below it wherever a folder link, a junction or
// a symbolic link points.
// The folders that the ways of one update run have held, kept held until the run
// ends: a folder once looked at and held needs no second look while it is held,
// and a run of many packages through the same folders looks at each once. The
// set is the current one of the thread that creates it, while it lives; the
// ways opened meanwhile share it.
class CRunFolders {
public:
    CRunFolders();
    ~CRunFolders();
    CRunFolders(const CRunFolders&) = delete;
    CRunFolders& operator=(const CRunFolders&) = delete;

    // The set of this thread's run; null outside a run.
    static CRunFolders* Current();

    bool Holds(const std::wstring& path) const;
    void Keep(const std::wstring& path, CHandle folder);

private:
    std::map<std::wstring, CHandle> m_held; // by the path in upper case
    CRunFolders* m_previous;
};

class CLinkFreeFolders {
public:
    enum class Outcome {
        Held,    // every folder is held
        Link,    // StoppedAt() is a reparse point: nothing below it was made or held
        Missing, // StoppedAt() does not exist and is not one to make
        Failed,  // StoppedAt() could not be made or opened, or is no folder
    };

    CLinkFreeFolders() = default;
    CLinkFreeFolders(const CLinkFreeFolders&) = delete;
    CLinkFreeFolders& operator=(const CLinkFreeFolders&) = delete;

    // Opens each of `folders` below `anchor` (a folder path ending with a
    // backslash), parent first, making the missing ones from index `firstMade`
    // on; the folders before it are looked at and held, never made. What was
    // held before is let go first. The folders stay held until Release or the
    // object's end, also when the way stops part-way; within a run (see
    // CRunFolders) until the run's end, and a folder the run holds already is
    // passed without a second look.
    Outcome Open(const std::wstring& anchor, const std::vector<std::wstring>& folders,
                 size_t firstMade);
    void Release();

    // The folder the way stopped at, without a final backslash; empty when it
    // is held whole.
    const std::wstring& StoppedAt() const { return m_stoppedAt; }
    // The Windows error of a Failed way.
    unsigned long Error() const { return m_error; }

private:
    std::vector<CHandle> m_held;
    std::wstring m_stoppedAt;
    unsigned long m_error = 0;
};

// Whether the entry at `path`, file or folder, is a reparse point, looked at
// through a handle to the entry itself; false when there is no entry there.
bool IsReparsePointEntry(const std::wstring& path);
