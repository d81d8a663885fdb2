#pragma once

#include "pack/PackageList.h"

#include <string>

struct MakeRequest {
    std::string listPath;
    std::string outFolder;
    ListReading reading;  // its code page is the update's
    long long serial = 0; // 0 for the current UTC time as yyyymmddhhmmss
    // The previous update's OUTFOLDER (ending with a backslash); empty when
    // not given.
    std::string previousFolder;
};

// `make LIST OUTFOLDER`: writes OUTFOLDER\update\<version>.cab for every
// package of the list and OUTFOLDER\updatef.conf, reads them back as the
// updater would, and prints the order and destinations of the packages.
// Returns one of the exit codes: nothing is written for a refused list, and
// nothing is left at OUTFOLDER when making or reading back fails.
int MakeUpdate(const MakeRequest& request);
