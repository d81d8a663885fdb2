#pragma once

#include <string>

// `make LIST OUTFOLDER`: writes OUTFOLDER\update\<version>.cab for every
// package of the list and OUTFOLDER\updatef.conf, reads them back as the
// updater would, and prints the order and destinations of the packages.
// 0 when the update is made; 2 when the list is refused (nothing written);
// 1 when making or reading back failed (nothing left at OUTFOLDER).
int MakeUpdate(const std::string& listPath, const std::string& outFolder);
