/*
 * Claims a new folder by letting CreateDirectoryA itself test whether the name is free, and
 * removes the tree on destruction as long as m_path is set.
 */
#include "pack/WorkFolder.h"

#include "pack/FileFacts.h"

#include <windows.h>

namespace {

constexpr int kNames = 1000;

} // namespace

WorkFolder::~WorkFolder() {
    if (!m_path.empty())
        RemoveFolderTree(m_path);
}

bool WorkFolder::Create(const std::string& base) {
    for (int n = 0; n < kNames; ++n) {
        const std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            m_path = candidate + "\\";
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool WorkFolder::MoveTo(const std::string& path) {
    const std::string from = m_path.substr(0, m_path.size() - 1);
    // Without flags, an existing target is not replaced; on failure m_path stays set, so the
    // destructor still removes the folder.
    if (!MoveFileExA(from.c_str(), path.c_str(), 0))
        return false;
    m_path.clear();
    return true;
}
