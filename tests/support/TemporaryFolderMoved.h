#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The temporary folder (TMP and TEMP) set to `folder` while the object lives,
// for this process and every program it starts; the earlier values come back
// afterwards.
class TemporaryFolderMoved {
public:
    explicit TemporaryFolderMoved(const std::string& folder);
    ~TemporaryFolderMoved();
    TemporaryFolderMoved(const TemporaryFolderMoved&) = delete;
    TemporaryFolderMoved& operator=(const TemporaryFolderMoved&) = delete;

private:
    std::vector<std::string> m_old;
};

} // namespace testing_support
