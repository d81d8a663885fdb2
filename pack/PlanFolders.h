#pragma once

#include "engine/PackagePlan.h"
#include "engine/ProductFolders.h"

#include <string>

// The folders that packages are planned for: a notional product, whose paths
// print with labels ("{install}\docs\readme.txt") because they stand for every
// user's folders, or a real one on this machine, whose paths print as they are.
struct PlanFolders {
    ProductFolders product;
    DataFolders data;
    bool real = false;
};

// A notional product installed in `installFolder` (ANSI, ending with a
// backslash), with notional data folders.
PlanFolders NotionalFolders(const std::string& installFolder);
// The product installed in `installFolder` (ending with a backslash) with this
// machine's data folders, found without creating them.
PlanFolders InstalledFolders(const std::wstring& installFolder);

// The path for a person to read, in UTF-8.
std::string Shown(const PlanFolders& folders, const std::string& path);

// The legend of the labels, for notional folders.
extern const char kFolderLegend[];
