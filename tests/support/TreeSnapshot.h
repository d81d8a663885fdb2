#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// What a snapshot records of one entry. Folders keep only their attributes: a
// folder's own time moves whenever an entry inside it comes or goes, and those
// entries are compared one by one anyway.
struct TreeEntry {
    DWORD attributes = 0;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    std::uint64_t creationTime = 0;
    bool hashed = false;
    std::uint64_t contentHash = 0;

    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

enum class ContentCheck {
    Everything,       // every file's content is read and hashed
    SkipSystemFolder, // files below the Windows folder keep metadata only
};

// Every entry below a folder, keyed by its full path in upper case. Links and
// junctions are recorded but not followed: the prefix links the user's
// document folders to the home folder of the machine, which is not the
// prefix's to compare.
class TreeSnapshot {
public:
    // root ends with a backslash; every folder in `excluded` (full paths ending
    // with a backslash) is left out together with everything below it.
    static TreeSnapshot Take(const std::wstring& root, const std::vector<std::wstring>& excluded,
                             ContentCheck check = ContentCheck::Everything);

    // Every entry below each of the given folders (ending with a backslash).
    static TreeSnapshot TakeFolders(const std::vector<std::wstring>& roots);

    // One line per entry that was added, removed or changed on the way from this
    // snapshot to `after`, apart from the allowed keys: a key ending with a
    // backslash allows that folder and everything below it, any other key allows
    // exactly that entry.
    std::vector<std::string> DifferencesTo(const TreeSnapshot& after,
                                           const std::vector<std::wstring>& allowed = {}) const;

    const std::map<std::wstring, TreeEntry>& Entries() const { return m_entries; }
    size_t FileCount() const;
    // The folders that exist but could not be listed to their end: what lies
    // below them is missing from the snapshot, so a comparison would pass over
    // any change there. Folders that do not exist are no failure.
    const std::vector<std::string>& UnreadFolders() const { return m_unread; }

private:
    void Walk(const std::wstring& folder, const std::vector<std::wstring>& excluded,
              const std::wstring& systemFolder);

    std::map<std::wstring, TreeEntry> m_entries;
    std::vector<std::string> m_unread;
};

// Upper-case form used for the snapshot keys.
std::wstring KeyOf(const std::wstring& path);
std::wstring KeyOf(const std::string& ansiPath);

// A 64-bit FNV-1a hash of the file's content; false when it cannot be read.
bool HashFileContent(const std::wstring& path, std::uint64_t* hash);

} // namespace testing_support
