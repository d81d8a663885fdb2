#pragma once

#include <string>

// The product's sub-path below an application-data folder; begins and ends with
// a backslash.
extern const wchar_t kConfigSubPath[];

// Full path of `name` in the per-user configuration folder, or with `common` in
// the all-users one; an empty name gives the folder itself, with its backslash.
// The folders are created when missing. A folder from "corvessa" down that is a
// reparse point (a folder link, a junction, a symbolic link) makes the folder
// absent: nothing is created below it and no path through it is given. Returns
// 1 and fills *out on success; 0, leaving *out unchanged, on failure or without
// an out-parameter.
int GetConfigFilePath(const std::wstring& name, bool common, std::wstring* out);

// The same path in ANSI form, for the narrow file functions: the folder's exact
// narrow form or its short form, followed by `name`; empty when the folder
// cannot be named in the ANSI code page (or had at all).
std::string GetConfigFilePathAnsi(const std::wstring& name, bool common);
