#pragma once

#include "platform/LinkFreeFolders.h"

#include <cstdint>
#include <string>
#include <vector>

struct PackagePlan;

// The folders that a package's files pass on their way to their targets: from
// the folder its type selects down to the target's folder, each must be a plain
// folder, never a link, at the moment it is used. Paths are ANSI texts.

struct FolderWay {
    std::string anchor;               // ends with a backslash; taken as it is
    std::vector<std::string> folders; // below the anchor, parent first
    size_t firstMade = 0;             // the type's own folders come first and are never made
};

// How many folders at the end of the base folder of `type` are the type's own:
// "Plugin\VAZara08\DICTS\" of the dictionaries, "corvessa\Quillmark Lite\" of
// the data folders, none of the install folder.
size_t TypeFolderCount(int16_t type);

// The way through the last `typeFolders` folders of `base` and on to the folder
// part of `below` (a path relative to `base`, whose part after its last
// backslash is a file name).
FolderWay WayBelow(const std::string& base, size_t typeFolders, const std::string& below);

// The update folder, "update\" of the install folder, as a way that makes
// nothing.
FolderWay UpdateFolderWay(const std::string& installFolder);

// The way from the folder the plan confines `target` to (one of its
// destination and its named copy) down to the target's folder, as a way that
// makes nothing.
FolderWay WayToTarget(const PackagePlan& plan, int16_t type, const std::string& target);

// A way held open while its folders are used: the folders that are missing
// from the way's firstMade on are made, each folder is checked and held (see
// CLinkFreeFolders).
class CHeldWay {
public:
    // Empty when no folder of the way is a link, else the refusal for the run
    // log. A way that stops at a folder that is missing, is a file or cannot be
    // opened passes: the copy into it fails as it fails without the check.
    std::string Hold(const FolderWay& way);
    // The same, and then the target itself, which must be no reparse point
    // either: a file link would be written through.
    std::string HoldTo(const FolderWay& way, const std::string& target);
    // The way to one of the plan's targets and that target (for the named copy
    // the file it names, cut before ".cab").
    std::string HoldToTarget(const PackagePlan& plan, int16_t type, const std::string& target);
    // True when the way was held whole.
    bool IsWhole() const { return m_whole; }

private:
    CLinkFreeFolders m_folders;
    bool m_whole = false;
};
