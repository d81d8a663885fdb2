#include "install/FileConflictList.h"

#include "engine/ConfigFolders.h"
#include "engine/UpdateJob.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include <windows.h>

std::string FileConflictListPath() {
    return GetConfigFilePathAnsi(L"fileconflict.conf", false);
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

// This run's conflicts take the sections from "file0" on; the earlier entries
// in those sections are replaced, the others keep their places.
static bool IsRenumbered(const std::string& section, size_t conflictCount) {
    for (size_t i = 0; i < conflictCount; ++i) {
        if (section == SectionOf(i))
            return true;
    }
    return false;
}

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
    ox_ini_configure configuration(&file);
    for (size_t i = 0; i < job.fileConflicts.size(); ++i) {
        const std::string section = SectionOf(i);
        configuration.set((section + "/src").c_str(), job.fileConflicts[i].src.c_str());
        configuration.set((section + "/dst").c_str(), job.fileConflicts[i].dst.c_str());
    }
    for (const ListedFileConflict& earlier : job.earlierConflicts) {
        if (earlier.moved && !IsRenumbered(earlier.section, job.fileConflicts.size()))
            configuration.set((earlier.section + "/src").c_str(), earlier.src.c_str());
    }
    return file.save();
}
