/*
 * Swaps both variables in the constructor and puts them back in the destructor, pairing kNames
 * with m_old by index.
 */
#include "tests/support/TemporaryFolderMoved.h"

#include <windows.h>

namespace testing_support {

namespace {
const char* const kNames[] = {"TMP", "TEMP"};
}

TemporaryFolderMoved::TemporaryFolderMoved(const std::string& folder) {
    for (const char* name : kNames) {
        char old[MAX_PATH * 2] = {};
        const DWORD size = GetEnvironmentVariableA(name, old, sizeof(old));
        // An unset variable is kept as an empty string, for which the destructor passes null and
        // so removes it.
        m_old.push_back(size > 0 && size < sizeof(old) ? old : "");
        SetEnvironmentVariableA(name, folder.c_str());
    }
}

TemporaryFolderMoved::~TemporaryFolderMoved() {
    for (size_t i = 0; i < m_old.size(); ++i)
        SetEnvironmentVariableA(kNames[i], m_old[i].empty() ? nullptr : m_old[i].c_str());
}

} // namespace testing_support
