#pragma once

#include "tests/generated/GeneratedCase.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace generated {

// One entry of the product's folders: what a run may change of it.
struct Node {
    std::wstring path; // as the folder lists it: a copy onto an entry keeps its name
    bool folder = false;
    std::string content;
    DWORD attributes = 0;
    std::uint64_t writeTime = 0;
    Hold hold = Hold::NotHeld;
    bool touched = false;   // written by the run: its times and attributes are new
    bool uncertain = false; // a damaged extraction may or may not have left it
};

// Entries by Key(): Windows takes two names for one file when their upper
// cases are equal.
using Tree = std::map<std::wstring, Node>;

std::wstring Key(const std::wstring& path);

// The whole content of a file, read while others may hold it open.
bool ReadWholeFile(const std::wstring& path, std::string* content);

// Each folder (ending with a backslash) and every entry below it, contents
// included.
// Entries that cannot be read are listed in *unread.
Tree ReadTree(const std::vector<std::wstring>& roots, std::vector<std::string>* unread);

// The folders of one laid-out product, wide, each ending with a backslash.
struct Roots {
    std::wstring install;
    std::wstring commonData;
    std::wstring userData;

    std::wstring Dictionary() const { return install + L"Plugin\\VAZara08\\DICTS\\"; }
    std::wstring Update() const { return install + L"update\\"; }
    std::wstring UserConfig() const { return userData + L"config\\"; }
    std::wstring CommonConfig() const { return commonData + L"config\\"; }
    std::wstring Of(Area area) const;
};

} // namespace generated
