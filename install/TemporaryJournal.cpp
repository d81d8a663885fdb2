#include "install/TemporaryJournal.h"

#include "engine/ContractNames.h"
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
constexpr char kStartSign = '>';
constexpr char kStartedSign = '!';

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

std::string StartText(const std::string& updateDigest, const std::string& package) {
    return updateDigest + " " + package;
}

bool IsStartOf(const std::string& recorded, const std::string& updateDigest) {
    return !updateDigest.empty() && recorded.size() > updateDigest.size() &&
           recorded.compare(0, updateDigest.size(), updateDigest) == 0 &&
           recorded[updateDigest.size()] == ' ';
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
        entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
        if (line[0] == kTemporarySign || line[0] == kAsideSign || line[0] == kSupersededSign ||
            line[0] == kStartSign || line[0] == kStartedSign)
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
    m_file.Close();
    if (m_open.empty()) {
        DeleteFileA(m_path.c_str());
        return;
    }
    const std::string lines = OpenLines();
    m_file.Attach(CreateFileA(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    m_broken = !IsOpen();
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
    const bool ownName =
        superseded || (entry.sign == kAsideSign ? IsAsideName(name) : IsTemporaryName(name));
    if (!ownName || !IsInsideAny(entry.path, folders) || !IsFile(entry.path))
        return false;
    if (entry.sign == kAsideSign || (superseded && (!isListed || isListed(entry.path))))
        return !superseded;
    if (DeleteOwnFile(entry.path) || NameIsFree(entry.path)) {
        ++(superseded ? deleted->supersededSources : deleted->temporaries);
        return false;
    }
    return true;
}

CTemporaryJournal::Leftovers
CTemporaryJournal::Open(const std::string& path, const std::vector<std::string>& folders,
                        const std::function<bool(const std::string&)>& isListed,
                        const std::string& updateDigest) {
    m_file.Close();
    m_open.clear();
    m_earlierStarts.clear();
    m_path = path;
    m_broken = true;
    Leftovers deleted;
    if (path.empty())
        return deleted;
    for (const auto& [sign, recorded] : UnreleasedEntries(path)) {
        const Entry entry{sign, recorded};
        // A start announced and never confirmed was cut off inside the start:
        // nothing says the program ran, so a repeat starts it.
        if (sign == kStartSign)
            continue;
        const bool kept = sign == kStartedSign ? IsStartOf(recorded, updateDigest)
                                               : KeepsEarlier(entry, folders, isListed, &deleted);
        if (!kept)
            continue;
        m_open.emplace(PathKey(recorded), entry);
        if (sign == kStartedSign)
            m_earlierStarts.insert(PathKey(recorded));
    }
    m_file.Attach(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    m_broken = !IsOpen();
    if (!m_open.empty())
        Append(OpenLines(), true);
    return deleted;
}

bool CTemporaryJournal::WillCreate(const std::string& path) {
    return Record(kTemporarySign, path, true);
}

bool CTemporaryJournal::WillMoveAside(const std::string& path, const std::string& temporary) {
    if (temporary.empty())
        return Record(kAsideSign, path, true);
    if (!Record(kAsideSign, path, false))
        return false;
    if (Record(kTemporarySign, temporary, true))
        return true;
    m_open.erase(PathKey(path));
    return false;
}

bool CTemporaryJournal::RecordsTemporary(const std::string& path) const {
    const auto found = m_open.find(PathKey(path));
    return found != m_open.end() && found->second.sign == kTemporarySign;
}

// The lines go out together and share one flush.
bool CTemporaryJournal::WillDeleteSuperseded(const std::vector<std::string>& paths) {
    bool recorded = true;
    for (size_t i = 0; i < paths.size(); ++i)
        recorded = Record(kSupersededSign, paths[i], i + 1 == paths.size()) && recorded;
    return recorded;
}

// A start of no update has nothing to carry over, but the journal must still
// be able to record: its refusal stops the start all the same.
bool CTemporaryJournal::WillStartProgram(const std::string& updateDigest,
                                         const std::string& package) {
    if (updateDigest.empty())
        return Recording();
    return Record(kStartSign, StartText(updateDigest, package), true);
}

void CTemporaryJournal::ProgramStarted(const std::string& updateDigest,
                                       const std::string& package) {
    if (!updateDigest.empty())
        Record(kStartedSign, StartText(updateDigest, package), true);
}

void CTemporaryJournal::ProgramNotStarted(const std::string& updateDigest,
                                          const std::string& package) {
    Forget(StartText(updateDigest, package));
}

bool CTemporaryJournal::StartedEarlier(const std::string& updateDigest,
                                       const std::string& package) const {
    return !updateDigest.empty() &&
           m_earlierStarts.count(PathKey(StartText(updateDigest, package))) != 0;
}

void CTemporaryJournal::ForgetProgramStarts() {
    for (auto open = m_open.begin(); open != m_open.end();)
        open = open->second.sign == kStartSign || open->second.sign == kStartedSign
                   ? m_open.erase(open)
                   : std::next(open);
    m_earlierStarts.clear();
}

bool CTemporaryJournal::ReleaseIfGone(const std::string& path) {
    if (!NameIsFree(path))
        return false;
    Forget(path);
    return true;
}

void CTemporaryJournal::Forget(const std::string& path) {
    if (!IsOpen() || m_open.erase(PathKey(path)) == 0)
        return;
    Append(kReleasedSign + path + "\r\n", false);
}

bool CTemporaryJournal::IsOwnAside(const std::string& path) const {
    const auto found = m_open.find(PathKey(path));
    return found != m_open.end() && found->second.sign == kAsideSign;
}

bool CTemporaryJournal::Record(char sign, const std::string& path, bool flush) {
    if (!IsOpen())
        return Recording();
    const std::wstring key = PathKey(path);
    m_open[key] = Entry{sign, path};
    if (Append(sign + path + "\r\n", flush))
        return true;
    m_open.erase(key);
    return false;
}

std::string CTemporaryJournal::OpenLines() const {
    std::string lines;
    // The lines come out in key order, not in the order of recording; with one line for each key,
    // that does not change what a replay yields.
    for (const auto& open : m_open)
        lines += open.second.sign + open.second.path + "\r\n";
    return lines;
}

// A write or flush that fails leaves the journal's end unknown (a part of a
// line may be there): nothing more is announced through it.
bool CTemporaryJournal::Append(const std::string& text, bool flush) {
    if (!IsOpen() || m_broken)
        return false;
    const CStepTimer timer(RunStep::JournalWrite);
    DWORD written = 0;
    const bool done =
        WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && (!flush || FlushFileBuffers(m_file.Get()));
    if (!done)
        m_broken = true;
    return done;
}
