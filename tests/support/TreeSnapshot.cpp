/*
 * Records the state of folder trees and reports how two recordings differ. Take and TakeFolders
 * run Walk, which recurses through the folders, fills m_entries and notes in m_unread the folders
 * it could not list to the end. DifferencesTo then matches two such maps by key and lets Describe
 * word each change. The keys carry the scheme: they are upper case, and a folder's key ends with a
 * backslash, so plain prefix tests decide what lies below a folder.
 */
#include "tests/support/TreeSnapshot.h"

#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace testing_support {

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// Joins the two halves into one number: high 1 and low 5 give 4294967301.
std::uint64_t TimeOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool IsBelowAny(const std::wstring& key, const std::vector<std::wstring>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& folder) { return StartsWith(key, folder); });
}

// Items are compared as given, without KeyOf, so callers must pass them in upper case. The empty
// test comes first because back() on an empty string is undefined.
bool IsAllowed(const std::wstring& key, const std::vector<std::wstring>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::wstring& item) {
        return !item.empty() && item.back() == L'\\' ? StartsWith(key, item) : key == item;
    });
}

std::wstring SystemFolderKey() {
    wchar_t folder[MAX_PATH + 1] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    std::wstring key = KeyOf(std::wstring(folder));
    if (!key.empty() && key.back() != L'\\')
        key += L'\\';
    return key;
}

// Returns an empty string when nothing differs, which DifferencesTo takes as unchanged. An entry
// that turned from file to folder always shows up, since the directory bit is part of the
// attributes.
std::string Describe(const TreeEntry& before, const TreeEntry& after) {
    std::string what;
    if (before.attributes != after.attributes)
        what += " attributes " + std::to_string(before.attributes) + "->" +
                std::to_string(after.attributes);
    if (before.IsFolder() && after.IsFolder())
        return what;
    if (before.size != after.size)
        what += " size " + std::to_string(before.size) + "->" + std::to_string(after.size);
    if (before.writeTime != after.writeTime)
        what += " write time";
    if (before.creationTime != after.creationTime)
        what += " creation time";
    // Hashes count only when both sides have one; a file left unhashed is compared by its metadata
    // alone.
    if (before.hashed && after.hashed && before.contentHash != after.contentHash)
        what += " content";
    return what;
}

} // namespace

std::wstring KeyOf(const std::wstring& path) {
    std::wstring key = path;
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towupper(c));
    return key;
}

std::wstring KeyOf(const std::string& ansiPath) {
    return KeyOf(AnsiToWide(ansiPath));
}

bool HashFileContent(const std::wstring& path, std::uint64_t* hash) {
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return false;
    // Whole 64-bit words at a time: this is a change detector, not a checksum
    // anybody else reads, and it keeps a full pass over the prefix short.
    std::vector<unsigned char> buffer(1 << 20);
    // An empty file keeps this start value and still counts as hashed.
    std::uint64_t value = kFnvOffset;
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
           got > 0) {
        size_t i = 0;
        // A read of 11 bytes takes one round for the first 8, three for the single bytes left and
        // one for the length 11.
        for (; i + 8 <= got; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, buffer.data() + i, 8);
            value = (value ^ word) * kFnvPrime;
        }
        for (; i < got; ++i)
            value = (value ^ buffer[i]) * kFnvPrime;
        // Mixing in the length makes the hash depend on how the reads were split, so hashes
        // compare only with others made by this function.
        value = (value ^ got) * kFnvPrime;
    }
    *hash = value;
    return true;
}

TreeSnapshot TreeSnapshot::Take(const std::wstring& root, const std::vector<std::wstring>& excluded,
                                ContentCheck check) {
    std::vector<std::wstring> excludedKeys;
    for (const std::wstring& folder : excluded)
        excludedKeys.push_back(KeyOf(folder));
    TreeSnapshot snapshot;
    snapshot.Walk(root, excludedKeys,
                  check == ContentCheck::SkipSystemFolder ? SystemFolderKey() : std::wstring());
    return snapshot;
}

TreeSnapshot TreeSnapshot::TakeFolders(const std::vector<std::wstring>& roots) {
    TreeSnapshot snapshot;
    for (const std::wstring& root : roots)
        snapshot.Walk(root, {}, std::wstring());
    return snapshot;
}

// The folder must end with a backslash, since the pattern and the child paths are made by
// appending to it. An empty systemFolder means that every file is hashed.
void TreeSnapshot::Walk(const std::wstring& folder, const std::vector<std::wstring>& excluded,
                        const std::wstring& systemFolder) {
    WIN32_FIND_DATAW found;
    CFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!find) {
        const DWORD error = GetLastError();
        // A folder that is not there, or that vanished since its parent was listed, is no failure.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            m_unread.push_back(WideToAnsi(folder) + " (error " + std::to_string(error) + ")");
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + name;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The added backslash lets an excluded folder match its own key, so it is dropped here
        // together with its contents.
        const std::wstring key = KeyOf(path) + (isFolder ? L"\\" : L"");
        if (IsBelowAny(key, excluded))
            continue;
        TreeEntry entry;
        entry.attributes = found.dwFileAttributes;
        if (!isFolder) {
            entry.size =
                (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            entry.writeTime = TimeOf(found.ftLastWriteTime);
            entry.creationTime = TimeOf(found.ftCreationTime);
            // The empty test is needed because every key starts with an empty prefix; without it
            // no file would be hashed.
            if (systemFolder.empty() || !StartsWith(key, systemFolder))
                entry.hashed = HashFileContent(path, &entry.contentHash);
        }
        // Overlapping roots reach an entry twice, but it keeps a single place in the map.
        m_entries[key] = entry;
        // A junction pointing back to a parent folder would otherwise make the recursion circle.
        if (isFolder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            Walk(path + L"\\", excluded, systemFolder);
    } while (FindNextFileW(find.Get(), &found));
    // Read directly after the failed FindNextFileW, before another call can replace the code. Any
    // code but ERROR_NO_MORE_FILES means the listing broke off early.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        m_unread.push_back(WideToAnsi(folder) + " (error " + std::to_string(error) + ")");
}

size_t TreeSnapshot::FileCount() const {
    return std::count_if(m_entries.begin(), m_entries.end(),
                         [](const auto& item) { return !item.second.IsFolder(); });
}

std::vector<std::string>
TreeSnapshot::DifferencesTo(const TreeSnapshot& after,
                            const std::vector<std::wstring>& allowed) const {
    std::vector<std::string> lines;
    for (const auto& [key, entry] : m_entries) {
        if (IsAllowed(key, allowed))
            continue;
        const auto other = after.m_entries.find(key);
        if (other == after.m_entries.end()) {
            lines.push_back("removed " + WideToAnsi(key));
            continue;
        }
        const std::string what = Describe(entry, other->second);
        if (!what.empty())
            lines.push_back("changed " + WideToAnsi(key) + ":" + what);
    }
    // The first loop saw only keys of the earlier snapshot, so additions need this second pass.
    for (const auto& [key, entry] : after.m_entries) {
        if (!IsAllowed(key, allowed) && m_entries.count(key) == 0)
            lines.push_back("added " + WideToAnsi(key));
    }
    return lines;
}

} // namespace testing_support
