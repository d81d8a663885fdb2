#pragma once

#include <string>

// The product's sub-path below an application-data folder; begins and ends with
// a backslash.
extern const wchar_t kConfigSubPath[];

// Full path of `name` in the per-user configuration folder, or with `common` in
// the all-users one; an empty name gives the folder itself, with its backslash.
// The folders are created when missing. Returns 1 and fills *out on success; 0,
// leaving *out unchanged, on failure or without an out-parameter.
int GetConfigFilePath(const std::wstring& name, bool common, std::wstring* out);
