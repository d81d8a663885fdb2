/*
 * Moves the user's application data by rewriting the AppData value in the registry, and keeps the
 * old value under a second name in the same key. The destructor restores from memory, while a
 * later run restores from that second name if the process died first. This works only if the
 * second name is written before AppData changes and deleted after AppData is restored.
 */
#include "tests/faults/ApplicationDataMoved.h"

namespace fault_testing {

namespace {

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The value as it was before the move, kept beside it until it is put back.
const char kKeptValue[] = "AppData.BeforeTheTest";

void SetValue(const char* name, DWORD type, const std::string& value) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kShellFolders, name, type, value.c_str(),
                    static_cast<DWORD>(value.size() + 1));
}

bool GetValue(const char* name, DWORD* type, std::string* value) {
    char text[MAX_PATH * 2] = {};
    DWORD size = sizeof(text);
    // The text is read unexpanded, so a value holding an environment variable goes back exactly as
    // it was.
    if (RegGetValueA(HKEY_CURRENT_USER, kShellFolders, name, RRF_RT_ANY | RRF_NOEXPAND, type,
                     text, &size) != ERROR_SUCCESS)
        return false;
    value->assign(text);
    return true;
}

} // namespace

void ApplicationDataMoved::PutBackAfterAKill() {
    DWORD type = 0;
    std::string kept;
    if (!GetValue(kKeptValue, &type, &kept))
        return;
    SetValue("AppData", type, kept);
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kShellFolders, kKeptValue);
}

ApplicationDataMoved::ApplicationDataMoved(const std::string& folder) {
    // Without this, a folder left over from a killed test would be saved as the user's own.
    PutBackAfterAKill();
    m_hadValue = GetValue("AppData", &m_oldType, &m_old);
    if (m_hadValue)
        SetValue(kKeptValue, m_oldType, m_old);
    SetValue("AppData", REG_EXPAND_SZ, folder);
}

ApplicationDataMoved::~ApplicationDataMoved() {
    if (m_hadValue) {
        SetValue("AppData", m_oldType, m_old);
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kShellFolders, kKeptValue);
        return;
    }
    // There was no value before, so none may remain.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kShellFolders, "AppData");
}

} // namespace fault_testing
