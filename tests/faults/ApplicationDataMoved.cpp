#include "tests/faults/ApplicationDataMoved.h"

namespace fault_testing {

namespace {

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void SetApplicationData(DWORD type, const std::string& value) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kShellFolders, "AppData", type, value.c_str(),
                    static_cast<DWORD>(value.size() + 1));
}

} // namespace

ApplicationDataMoved::ApplicationDataMoved(const std::string& folder) {
    DWORD type = 0;
    char old[MAX_PATH * 2] = {};
    DWORD size = sizeof(old);
    m_hadValue = RegGetValueA(HKEY_CURRENT_USER, kShellFolders, "AppData",
                              RRF_RT_ANY | RRF_NOEXPAND, &type, old, &size) == ERROR_SUCCESS;
    m_old.assign(old);
    m_oldType = type;
    SetApplicationData(REG_EXPAND_SZ, folder);
}

ApplicationDataMoved::~ApplicationDataMoved() {
    if (m_hadValue) {
        SetApplicationData(m_oldType, m_old);
        return;
    }
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kShellFolders, "AppData");
}

} // namespace fault_testing
