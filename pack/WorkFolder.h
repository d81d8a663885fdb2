#pragma once

#include <string>

// A folder that exists for one command only and goes with everything in it.
// It is always created new: a folder of the name that is there already, whoever
// made it, is never used, and another name is taken.
class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Creates `base` (without a trailing backslash), or the first free of
    // `base`-1, `base`-2, ...; false when none can be created.
    bool Create(const std::string& base);
    // The folder, ending with a backslash; empty before Create.
    const std::string& Path() const { return m_path; }
    // The folder is kept under its new name.
    bool MoveTo(const std::string& path);

private:
    std::string m_path;
};
