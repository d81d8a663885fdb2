/*
 * Writes a per-program Wine override for each library on construction and deletes the program's
 * whole override key on destruction, including values set by others.
 */
#include "tests/support/WineOverrides.h"

#include <windows.h>

namespace testing_support {

PreferLibrariesBesideProgram::PreferLibrariesBesideProgram(
    const std::string& programName, const std::vector<std::string>& libraries)
    : m_key("Software\\Wine\\AppDefaults\\" + programName + "\\DllOverrides") {
    static const char kNativeFirst[] = "native,builtin";
    // The size passed includes the terminating zero, as REG_SZ data requires.
    for (const std::string& library : libraries)
        RegSetKeyValueA(HKEY_CURRENT_USER, m_key.c_str(), library.c_str(), REG_SZ, kNativeFirst,
                        sizeof(kNativeFirst));
}

PreferLibrariesBesideProgram::~PreferLibrariesBesideProgram() {
    RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
}

} // namespace testing_support
