#pragma once

#include <string>

struct PackageInfo;

// Rules that keep the paths a manifest names inside the product's folders. The
// manifest comes from outside the program, and its texts become file paths.

// A plain file name: no separator, no colon, not "." or "..", no device name,
// not ending in a dot or a blank. The rule for `version`.
bool IsPlainName(const std::wstring& text);

// A path relative to a base folder: no leading separator, no drive and no colon,
// and no component that is "..", a device name, or ends in a dot or a blank. The
// rule for `path` and `name`.
bool IsRelativePath(const std::wstring& text);

// Both rules applied to the package's `version`, `path` and `name`.
bool HasSafeTexts(const PackageInfo& package);

// The manifest key of the first of those texts that its rule refuses; null when
// all three are safe.
const char* RefusedTextKey(const PackageInfo& package);

// The full path that the system resolves for `path`; empty when it cannot be
// resolved.
std::string FullPathOf(const std::string& path);

// True when `path` resolves to an entry strictly below the folder `baseFolder`
// resolves to. An empty base folder contains nothing: a missing base must never
// turn into the current folder.
bool LiesInside(const std::string& path, const std::string& baseFolder);

// The text before the first ".cab" in it, or the whole text when there is none.
std::string CutAtCab(const std::string& text);
