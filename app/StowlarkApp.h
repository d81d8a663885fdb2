#pragma once

#include "platform/WinApp.h"

// Decides at start-up whether an update runs, and runs it.
class CStowlarkApp : public CWinApp {
public:
    BOOL InitInstance() override;

private:
    void RunUpdate();
};
