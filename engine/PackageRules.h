#pragma once

// IsRelativePath (the rule for `path` and `name`) and LiesInside are the
// extractor's rules for member names too.
#include "platform/PathNames.h"

#include <string>

struct PackageInfo;

// Rules that keep the paths a manifest names inside the product's folders. The
// manifest comes from outside the program, and its texts become file paths.

// A plain file name: no separator, no colon, not "." or "..", no device name,
// not ending in a dot or a blank. The rule for `version`.
bool IsPlainName(const std::wstring& text);

// IsPlainName applied to the package's `version`, IsRelativePath to its `path`
// and `name`: the manifest key of the first text that its rule refuses, or null
// when all three are safe.
const char* RefusedTextKey(const PackageInfo& package);

// The rules once more for the names as the ".cab" rule cuts them, for a package
// that installs a file: the destination's own part (`path` + `name`, cut) must
// be a relative path ending in a name, and for types 4 and 5 the install-folder
// copy's name (the part after the last backslash, cut) a plain name. "name"
// when one of them is refused, null otherwise.
const char* RefusedCutNameKey(const PackageInfo& package);

// The text before the first ".cab" in it, or the whole text when there is none.
std::string CutAtCab(const std::string& text);
std::wstring CutAtCab(const std::wstring& text);
