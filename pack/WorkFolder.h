#pragma once

#include <string>

// A folder that exists for one command only and goes with everything in it.
// It is always created new: a folder of the name that is there already, whoever
// made it, is never used, and another name is taken. It holds a mark that
// names the process that made it (its id and its start time), so that a later
// run can prove a folder that a killed run left to be the packer's own.
class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Creates `base` followed by this process's id (without a trailing
    // backslash), or the first free of that name followed by -1, -2, ..., and
    // marks it; false when none can be created or marked.
    bool Create(const std::string& base);
    // The folder, ending with a backslash; empty before Create.
    const std::string& Path() const { return m_path; }
    // The folder, without its mark, is kept under its new name.
    bool MoveTo(const std::string& path);

private:
    std::string m_path;
};

// Removes what earlier runs of the packer left of their work folders of
// `base` (as given to WorkFolder::Create): each folder `base`<id> or
// `base`<id>-<n> that holds the mark of process <id>, where no process of that
// id and start time runs any more. A folder link of such a name is neither
// followed nor removed, and nothing else is touched.
void RemoveLeftoverWorkFolders(const std::string& base);
