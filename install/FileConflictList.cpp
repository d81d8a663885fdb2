#include "install/FileConflictList.h"

#include "engine/ConfigFolders.h"
#include "engine/UpdateJob.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "platform/AnsiText.h"

void WriteFileConflicts(const UpdateJob& job) {
    std::wstring path;
    if (!GetConfigFilePath(L"fileconflict.conf", false, &path))
        return;
    const std::string ansiPath = WideToAnsi(path);
    ox_inifile file(ansiPath.c_str(), true);
    // The list keeps what earlier runs recorded: a kill or a power cut during the
    // save must leave it whole.
    file.set_durable(true);
    ox_ini_configure configuration(&file);
    for (size_t i = 0; i < job.fileConflicts.size(); ++i) {
        const std::string section = "file" + std::to_string(i);
        configuration.set((section + "/src").c_str(), job.fileConflicts[i].src.c_str());
        configuration.set((section + "/dst").c_str(), job.fileConflicts[i].dst.c_str());
    }
    file.save();
}
