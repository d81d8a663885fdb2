#pragma once

#include "tests/generated/GeneratedCase.h"
#include "platform/UniqueHandle.h"

#include <string>
#include <vector>

namespace generated {

// Helper processes (HoldingProgram.exe) that each hold one file open with the
// sharing the case asks for, from the moment Hold returns until EndAll or the
// object goes. Their ready files go into `readyFolder`.
class FileHolders {
public:
    explicit FileHolders(const std::string& readyFolder) : m_readyFolder(readyFolder) {}
    ~FileHolders() { EndAll(); }
    FileHolders(const FileHolders&) = delete;
    FileHolders& operator=(const FileHolders&) = delete;

    // True once the helper has the file open.
    bool Hold(const std::wstring& path, generated::Hold hold);
    void EndAll();

private:
    std::string m_readyFolder;
    std::vector<CHandle> m_processes;
    std::vector<std::string> m_readyFiles;
};

} // namespace generated
