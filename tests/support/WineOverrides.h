#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Makes Wine prefer the named libraries (such as "cabinet") found beside the
// program of that file name over its own, as Windows does for every library
// outside its known set, while the object lives. Wine keeps such choices per
// program; Windows ignores the key. A test of a planted library means
// something only with this in force.
class PreferLibrariesBesideProgram {
public:
    PreferLibrariesBesideProgram(const std::string& programName,
                                 const std::vector<std::string>& libraries);
    ~PreferLibrariesBesideProgram();
    PreferLibrariesBesideProgram(const PreferLibrariesBesideProgram&) = delete;
    PreferLibrariesBesideProgram& operator=(const PreferLibrariesBesideProgram&) = delete;

private:
    std::string m_key;
};

} // namespace testing_support
