#pragma once

#include <string>

// Rules for paths that come from outside the program (manifest texts, cabinet
// member names) and must stay below a folder of the program's choosing. The
// manifest reader and the cabinet extractor share them, so both refuse the same
// names.

// A component that names the entry its text says: not a device name (any
// case, any extension, blanks before the extension), and not ending in a dot
// or a blank, which the system strips ("." and ".." fall under this too). The
// empty component of a doubled separator is safe.
bool IsSafeComponent(const std::wstring& component);

// A path relative to a base folder: no leading separator, no drive and no colon,
// and no component that is unsafe by IsSafeComponent.
bool IsRelativePath(const std::wstring& text);

// The full path that the system resolves for `path`; empty when it cannot be
// resolved.
std::string FullPathOf(const std::string& path);

// True when `path` resolves to an entry strictly below the folder `baseFolder`
// resolves to. An empty base folder contains nothing: a missing base must never
// turn into the current folder.
bool LiesInside(const std::string& path, const std::string& baseFolder);

// A path's folder part up to and including its last backslash (empty when it
// has none), and the name after it.
std::string FolderWithBackslash(const std::string& path);
std::string NameAfterFolder(const std::string& path);
