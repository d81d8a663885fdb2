#pragma once

#include <string>
#include <vector>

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

// LiesInside for many paths below one base folder, which is resolved once.
class CFolderBound {
public:
    explicit CFolderBound(const std::string& baseFolder);
    bool Contains(const std::string& path) const;

private:
    std::wstring m_base;
};

// Narrow paths are read by characters of the ANSI code page: in the double-byte
// code pages (932, 936, 949, 950) the second byte of a character can be 0x5C,
// the backslash, and a path cut at such a byte names another file.

// The byte positions of every separator (backslash, and slash when `slashes`)
// that is a character of its own, in order.
std::vector<size_t> SeparatorPositions(const std::string& path, bool slashes = false);

// True when the last character of `path` is a backslash.
bool EndsWithBackslash(const std::string& path);

// A path's folder part up to and including its last backslash (empty when it
// has none), and the name after it.
std::string FolderWithBackslash(const std::string& path);
std::string NameAfterFolder(const std::string& path);

// The pieces between backslashes and slashes, empty ones included.
std::vector<std::string> PathComponents(const std::string& path);

// True when both texts name the same path as Windows compares file names:
// without regard to letter case.
bool SamePath(const std::string& a, const std::string& b);
// A key under which all texts that SamePath takes for one path are equal.
std::wstring PathKey(const std::string& path);
