#include "install/FileConflictList.h"

#include "engine/ConfigFolders.h"
#include "engine/ContractNames.h"
#include "engine/UpdateJob.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include "platform/AnsiText.h"
#include "platform/OwnFiles.h"
#include "platform/PathNames.h"

#include <windows.h>

#include <map>
#include <set>

std::string FileConflictListPath() {
    return GetConfigFilePathAnsi(kConflictListName, false);
}

std::unique_ptr<ox_inifile> OpenFileConflicts() {
    const std::string path = FileConflictListPath();
    if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    return std::make_unique<ox_inifile>(path.c_str(), true);
}

std::vector<ListedFileConflict> ReadFileConflicts(ox_inifile& file) {
    ox_ini_configure list(&file);
    std::vector<std::string> sections;
    list.get_sections(sections);
    std::vector<ListedFileConflict> conflicts;
    for (const std::string& section : sections) {
        ListedFileConflict conflict{section, list.get((section + "/src").c_str()),
                                    list.get((section + "/dst").c_str())};
        if (!conflict.src.empty())
            conflicts.push_back(std::move(conflict));
    }
    return conflicts;
}

static std::string SectionOf(size_t index) {
    return "file" + std::to_string(index);
}

// The n of a section named "file<n>" (decimal, no leading zero); -1 for any
// other name.
static long long IndexOf(const std::string& section) {
    static const char kPrefix[] = "file";
    const size_t prefix = sizeof(kPrefix) - 1;
    if (section.compare(0, prefix, kPrefix) != 0 || section.size() == prefix ||
        section.size() > prefix + 9 || (section[prefix] == '0' && section.size() > prefix + 1))
        return -1;
    long long index = 0;
    for (size_t i = prefix; i < section.size(); ++i) {
        if (section[i] < '0' || section[i] > '9')
            return -1;
        index = index * 10 + (section[i] - '0');
    }
    return index;
}

namespace {

// The list's document while this run's entries go in: which "file<n>" sections
// are taken, and moving a whole section to another number.
class ListDocument {
public:
    explicit ListDocument(ox_inifile& file) : m_file(file) {
        ox_ini_configure configuration(&file);
        std::vector<std::string> sections;
        configuration.get_sections(sections);
        for (const std::string& section : sections) {
            const long long index = IndexOf(section);
            if (index >= 0)
                m_taken.insert(index);
        }
    }

    void Set(const std::string& section, const std::string& key, const std::string& value) {
        m_file.set_value(section, key, value);
        const long long index = IndexOf(section);
        if (index >= 0)
            m_taken.insert(index);
    }

    // Takes every key out of the section, which keeps its place and number.
    ox_inifile::pair_list Take(const std::string& section) {
        const ox_inifile::pair_list* pairs = m_file.section_pairs(section);
        ox_inifile::pair_list taken = pairs != nullptr ? *pairs : ox_inifile::pair_list();
        m_file.clear_section(section);
        return taken;
    }

    // Removes the section; the number it leaves is free for a later entry.
    void Remove(const std::string& section) {
        m_file.remove_section(section);
        m_taken.erase(IndexOf(section));
    }

    // Puts the keys, in order, into the first free "file<n>".
    void AddAtFirstFree(const ox_inifile::pair_list& pairs) { Put(FirstFree(), pairs); }

    // Numbers the "file<n>" sections from 0 up without a gap, in the order of
    // their numbers: the main program reads the list from "file0" up, so an
    // entry above a missing number would be out of its reach. A section that
    // moves down keeps its place in the file and all its keys.
    void CloseGaps() {
        std::map<std::string, std::string> names;
        std::set<long long> numbers;
        long long next = 0;
        for (const long long index : m_taken) {
            if (index != next)
                names.emplace(SectionOf(static_cast<size_t>(index)),
                              SectionOf(static_cast<size_t>(next)));
            numbers.insert(next++);
        }
        if (names.empty())
            return;
        m_file.rename_sections(names);
        m_taken = std::move(numbers);
    }

private:
    void Put(long long index, const ox_inifile::pair_list& pairs) {
        const std::string section = SectionOf(static_cast<size_t>(index));
        for (const auto& [key, value] : pairs)
            Set(section, key, value);
    }

    long long FirstFree() const {
        long long index = 0;
        for (const long long taken : m_taken) {
            if (taken != index)
                break;
            ++index;
        }
        return index;
    }

    ox_inifile& m_file;
    std::set<long long> m_taken;
};

// The sources of superseded entries that no kept entry names and that lie in
// the update folder: the program's own files, deleted once the list without
// them is saved.
std::vector<std::string> DoomedSources(const UpdateJob& job,
                                       const std::vector<std::string>& superseded) {
    const std::string updateFolder = UpdateFolderOf(job.folders);
    std::vector<std::string> doomed;
    for (const std::string& source : superseded) {
        if (!job.IsConflictSource(source) && LiesInside(source, updateFolder))
            doomed.push_back(source);
    }
    return doomed;
}

void DeleteSupersededSources(UpdateJob& job, const std::vector<std::string>& doomed) {
    for (const std::string& source : doomed) {
        DeleteOwnFile(source);
        job.temporaryJournal.ReleaseIfGone(source);
    }
}

} // namespace

// This run's conflicts take the sections "file0" on; an earlier entry found in
// one of them moves, with all its keys, to the first free number. An earlier
// entry that this run superseded leaves the list, and its source goes once the
// list without it is saved. The numbers left free are closed up last.
bool WriteFileConflicts(UpdateJob& job) {
    if (!job.conflictList) {
        const std::string path = FileConflictListPath();
        if (path.empty())
            return false;
        job.conflictList = std::make_unique<ox_inifile>(path.c_str(), true);
    }
    ox_inifile& file = *job.conflictList;
    // The list keeps what earlier runs recorded: a kill or a power cut during the
    // save must leave it whole.
    file.set_durable(true);
    ListDocument list(file);
    const std::set<std::wstring> superseding = job.SupersedingDestinations();
    const size_t count = job.fileConflicts.size();
    std::vector<std::string> supersededSources;
    std::vector<ListedFileConflict> kept;
    std::vector<ox_inifile::pair_list> displaced;
    for (const ListedFileConflict& earlier : job.earlierConflicts) {
        const long long index = IndexOf(earlier.section);
        const bool renumbered = index >= 0 && static_cast<size_t>(index) < count;
        if (superseding.count(PathKey(earlier.dst)) != 0) {
            supersededSources.push_back(earlier.src);
            if (renumbered)
                list.Take(earlier.section);
            else
                list.Remove(earlier.section);
            continue;
        }
        if (renumbered)
            displaced.push_back(list.Take(earlier.section));
        kept.push_back(earlier);
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string section = SectionOf(i);
        // Keys that were in the section without forming an entry move too.
        ox_inifile::pair_list rest = list.Take(section);
        if (!rest.empty())
            displaced.push_back(std::move(rest));
        list.Set(section, "src", job.fileConflicts[i].src);
        list.Set(section, "dst", job.fileConflicts[i].dst);
    }
    for (const ox_inifile::pair_list& pairs : displaced)
        list.AddAtFirstFree(pairs);
    list.CloseGaps();
    std::vector<ListedFileConflict> earlier = std::move(job.earlierConflicts);
    job.SetEarlierConflicts(std::move(kept));
    const std::vector<std::string> doomed = DoomedSources(job, supersededSources);
    // A run stopped after the save and before the deletions leaves files that
    // no entry names: the journal lets the next run prove them its own.
    // Without that record they stay: unnamed files in the update folder are
    // litter, a file deleted that no later start could prove its own is worse.
    const bool deletable = job.temporaryJournal.WillDeleteSuperseded(doomed);
    if (!file.save()) {
        job.SetEarlierConflicts(std::move(earlier));
        for (const std::string& source : doomed)
            job.temporaryJournal.Forget(source);
        return false;
    }
    if (deletable)
        DeleteSupersededSources(job, doomed);
    else if (!doomed.empty())
        job.Log("sources of superseded entries kept: their deletion could not be recorded");
    return true;
}
