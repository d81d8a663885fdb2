/*
 * Keeps a text journal in step with a map of what is still recorded, so that a later run can tell
 * the updater's own leftovers from other files. Open replays the old lines, deletes what it can
 * prove to be its own and starts the file again with the rest. During the run each record or
 * release changes the map and appends a line; Close then reduces the file to what the map holds,
 * or deletes it. While no journal is open, recording does nothing.
 */
#include "install/TemporaryJournal.h"

#include "install/CopyIntoPlace.h"
#include "platform/OwnFiles.h"
#include "platform/PathNames.h"
#include "platform/StepClock.h"

#include <windows.h>

#include <algorithm>
#include <fstream>

namespace {

constexpr char kTemporarySign = '+';
constexpr char kAsideSign = '*';
constexpr char kSupersededSign = '#';
constexpr char kReleasedSign = '-';
constexpr char kAsideSuffix[] = "rename_file";

bool IsInsideAny(const std::string& path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return !folder.empty() && LiesInside(path, folder);
    });
}

// The suffix may stand anywhere in the name, because a number can follow it, as in
// "a.exerename_file2".
bool IsAsideName(const std::string& name) {
    return name.find(kAsideSuffix) != std::string::npos;
}

// A folder, or a path whose attributes cannot be read, counts as no file.
bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

CTemporaryJournal::EntryList CTemporaryJournal::UnreleasedEntries(const std::string& journal) {
    EntryList entries;
    std::ifstream in(journal, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 2)
            continue;
        const std::string path = line.substr(1);
        const std::wstring key = PathKey(path);
        const auto same = [&](const auto& entry) { return PathKey(entry.second) == key; };
        // The last line for a path decides, so its earlier entry goes first: "+" and then "-" for
        // one path leaves nothing, "+" and then "*" leaves only the aside.
        entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
        if (line[0] == kTemporarySign || line[0] == kAsideSign || line[0] == kSupersededSign)
            entries.emplace_back(line[0], path);
    }
    return entries;
}

CTemporaryJournal::~CTemporaryJournal() {
    Close();
}

void CTemporaryJournal::Close() {
    if (!IsOpen())
        return;
    // The handle shares reading only, so it must be closed before the file can be deleted or
    // opened again for writing.
    m_file.Close();
    if (m_open.empty()) {
        DeleteFileA(m_path.c_str());
        return;
    }
    const std::string lines = OpenLines();
    m_file.Attach(CreateFileA(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    Append(lines, true);
    m_file.Close();
    m_open.clear();
}

// A recorded file that is gone needs no record; one outside the product's
// folders, or without the name the program gives its files, was never provably
// the program's own. A superseded source has a member's name, any name: it is
// the program's own only while no entry of the list names it.
bool CTemporaryJournal::KeepsEarlier(const Entry& entry, const std::vector<std::string>& folders,
                                     const std::function<bool(const std::string&)>& isListed,
                                     Leftovers* deleted) {
    const std::string name = NameAfterFolder(entry.path);
    const bool superseded = entry.sign == kSupersededSign;
    const bool ownName = superseded || (entry.sign == kAsideSign ? IsAsideName(name)
                                                                 : IsTemporaryName(name));
    if (!ownName || !IsInsideAny(entry.path, folders) || !IsFile(entry.path))
        return false;
    // An aside stays recorded and is not deleted here. A superseded source that is still listed,
    // or that cannot be checked for want of isListed, keeps its file but loses its record.
    if (entry.sign == kAsideSign || (superseded && (!isListed || isListed(entry.path))))
        return !superseded;
    // A file that vanished before the deletion counts as deleted too; one that is still there
    // stays recorded for the next run.
    if (DeleteOwnFile(entry.path) || NameIsFree(entry.path)) {
        ++(superseded ? deleted->supersededSources : deleted->temporaries);
        return false;
    }
    return true;
}

CTemporaryJournal::Leftovers
CTemporaryJournal::Open(const std::string& path, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& isListed) {
    m_file.Close();
    m_open.clear();
    m_path = path;
    Leftovers deleted;
    if (path.empty())
        return deleted;
    // The old journal is read to its end before CREATE_ALWAYS below empties it.
    for (const auto& [sign, recorded] : UnreleasedEntries(path)) {
        const Entry entry{sign, recorded};
        if (KeepsEarlier(entry, folders, isListed, &deleted))
            m_open.emplace(PathKey(recorded), entry);
    }
    m_file.Attach(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // The entries carried over are flushed at once, so a run killed right after this does not lose
    // them.
    if (!m_open.empty())
        Append(OpenLines(), true);
    return deleted;
}

void CTemporaryJournal::WillCreate(const std::string& path) {
    Record(kTemporarySign, path, true);
}

void CTemporaryJournal::WillMoveAside(const std::string& path) {
    Record(kAsideSign, path, false);
}

void CTemporaryJournal::WillDeleteSuperseded(const std::vector<std::string>& paths) {
    // Only the last line asks for a flush, which takes the earlier ones to the disk with it: of
    // three paths, the one at index 2 flushes.
    for (size_t i = 0; i < paths.size(); ++i)
        Record(kSupersededSign, paths[i], i + 1 == paths.size());
}

bool CTemporaryJournal::ReleaseIfGone(const std::string& path) {
    if (!NameIsFree(path))
        return false;
    Forget(path);
    return true;
}

void CTemporaryJournal::Forget(const std::string& path) {
    if (!IsOpen())
        return;
    m_open.erase(PathKey(path));
    // Not flushed: if this line is lost, the next Open still drops the record when no file is
    // there.
    Append(kReleasedSign + path + "\r\n", false);
}

bool CTemporaryJournal::IsOwnAside(const std::string& path) const {
    const auto found = m_open.find(PathKey(path));
    return found != m_open.end() && found->second.sign == kAsideSign;
}

void CTemporaryJournal::Record(char sign, const std::string& path, bool flush) {
    if (!IsOpen())
        return;
    // A path has one entry at a time; recording it again replaces its sign, as replaying the lines
    // would.
    m_open[PathKey(path)] = Entry{sign, path};
    Append(sign + path + "\r\n", flush);
}

std::string CTemporaryJournal::OpenLines() const {
    std::string lines;
    // The lines come out in key order, not in the order of recording; with one line for each key,
    // that does not change what a replay yields.
    for (const auto& open : m_open)
        lines += open.second.sign + open.second.path + "\r\n";
    return lines;
}

void CTemporaryJournal::Append(const std::string& text, bool flush) {
    if (!IsOpen())
        return;
    const CStepTimer timer(RunStep::JournalWrite);
    DWORD written = 0;
    WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (flush)
        FlushFileBuffers(m_file.Get());
}
