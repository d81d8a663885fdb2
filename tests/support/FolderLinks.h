#pragma once

// Folder links as another user plants them: a symbolic link made on the Unix
// side of the prefix, which Wine reports as a reparse point and follows as a
// junction would be followed.
#include <map>
#include <string>

namespace testing_support {

// The Unix form of a path of the prefix, in UTF-8; empty outside Wine.
std::string UnixPathOf(const std::string& path);

// Makes `link` (which must not exist) a link to the folder `target`; true once
// the link shows as a reparse point.
bool MakeFolderLink(const std::string& link, const std::string& target);

// Removes the link itself, never what it points to; true once it is gone.
bool RemoveFolderLink(const std::string& link);

// Every entry below `folder` by its path relative to it, each file with its
// content and each folder with "<folder>"; nothing is followed through a link.
std::map<std::string, std::string> TreeWithContents(const std::string& folder);

} // namespace testing_support
