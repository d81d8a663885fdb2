#pragma once

#include <windows.h>

#include <string>

namespace fault_testing {

// Points the user's application data (and with it the configuration folder of
// the updater and of the test) at another folder while it lives; programs
// started meanwhile see it too.
class ApplicationDataMoved {
public:
    explicit ApplicationDataMoved(const std::string& folder);
    ~ApplicationDataMoved();
    ApplicationDataMoved(const ApplicationDataMoved&) = delete;
    ApplicationDataMoved& operator=(const ApplicationDataMoved&) = delete;

    // A test killed while it had the application data moved never put it back:
    // the value it kept beside it is put back now. Every run that relies on
    // the prefix's own application data calls this first.
    static void PutBackAfterAKill();

private:
    bool m_hadValue = false;
    DWORD m_oldType = REG_EXPAND_SZ;
    std::string m_old;
};

} // namespace fault_testing
