#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One generated update case: a product as it lies installed (with leftovers of
// earlier runs) and an update for it, made from a 64-bit seed. The same seed
// under the same code page gives the same case, bit for bit. Paths are wide and
// relative to the root of their area; the case never depends on where the
// product is laid out.
namespace generated {

enum class Area { Install, Dictionary, CommonData, UserData, Update };

// The area that a package type's destination lies in.
Area BaseArea(int type);

// How a helper process holds a file open during the run.
enum class Hold { NotHeld, NoSharing, ShareRead, ShareReadWrite, ShareAll };

struct PlannedFile {
    Area area;
    std::wstring path;
    std::string content;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL; // read-only and hidden as the case says
    Hold hold = Hold::NotHeld;
};

struct PlannedFolder {
    Area area;
    std::wstring path;
};

struct PlannedMember {
    std::wstring name; // as stored, folders separated by backslashes
    std::string content;
    std::uint16_t attributes = 0x20;
};

enum class PackageFileKind {
    Cabinet,        // made by the system's compressor
    RawCabinet,     // written byte by byte, for names the compressor refuses
    CutCabinet,     // a cabinet cut inside its compressed data
    Garbage,        // bytes that are no cabinet
    Missing,        // no file at all
    Program,        // a program that ends at once
    NotAProgram,    // bytes that do not start as a program
    StayingProgram, // a program that outlives the run's wait for it
};

// The file "update\<version>.cab" that packages name.
// A folder of the product that another user replaced by a link to a folder of
// theirs: laid out as planned, then moved out of the product, with the link
// put in its place. An empty path stands for the area's folder itself (the
// dictionary folder, the update folder).
struct PlannedLink {
    Area area;
    std::wstring path;
};

struct PackageFile {
    std::wstring version;
    PackageFileKind kind = PackageFileKind::Cabinet;
    std::vector<PlannedMember> members;
    std::string bytes; // what lies in the update folder (nothing when Missing)
};

// One section of the manifest, with its keys in order. A section may appear
// more than once in the manifest (`part` says where its keys go).
struct ManifestSection {
    std::wstring name;
    std::vector<std::pair<std::string, std::wstring>> keys;
    // The keys from this index on are written in a second appearance of the
    // section, after every other section; keys.size() when it appears once.
    size_t secondPartFrom = 0;
    const std::wstring* Find(const std::string& key) const;
};

// An entry that an earlier run left in "fileconflict.conf": its source lies
// in the update folder (one of the planted update files), its destination in
// one of the product's areas.
struct EarlierConflict {
    std::string section;
    std::wstring srcName; // in the update folder
    Area dstArea;
    std::wstring dstPath;
};

struct GeneratedCase {
    std::uint64_t seed = 0;
    unsigned codePage = 0;
    std::vector<PlannedFolder> folders;
    std::vector<PlannedFile> files; // product files, update leftovers, earlier sources
    std::vector<PackageFile> packageFiles;
    std::vector<ManifestSection> sections; // in order of first appearance
    std::vector<EarlierConflict> earlierConflicts;
    // How another program holds "fileconflict.conf" during the run (a sync
    // client or a scanner in the roaming profile).
    Hold conflictListHold = Hold::NotHeld;
    // The short (8.3) names that the system gave files of the update folder,
    // with the long name each stands for.
    std::vector<std::pair<std::wstring, std::wstring>> updateAliases;
    // Temporary files that the journal of an earlier run records ("+<path>").
    std::vector<std::pair<Area, std::wstring>> journalled;
    // Files of the update folder that the journal records as the sources of
    // superseded entries ("#<path>"), as a run stopped between its list's save
    // and their deletion leaves them: the source of an earlier entry that the
    // list still names (stopped before the save), or a file no entry names.
    std::vector<std::wstring> journalledSuperseded;
    // The package file whose only member is named by such an alias, if any.
    std::wstring aliasedPackage;
    // The manifest placed read-only (as a copy from read-only media leaves it):
    // the updater clears the bit, so the run ends as with any other manifest.
    bool manifestReadOnly = false;
    // Folders laid out as links (see GenerateWithLinks).
    std::vector<PlannedLink> links;
    // For a repeat of the update: by Key() of a program package's version, how
    // many of its starts an earlier attempt made (its stand-in's record holds a
    // line for each). A repeat passes over that many of its packages, the first
    // in manifest order, and starts the rest.
    std::map<std::wstring, size_t> programStartsEarlier;
};

// The manifest's bytes, in the code page: every section, then the second parts.
std::string ManifestBytes(const GeneratedCase& generated);

// A readable account of the case for a failure message.
std::string Describe(const GeneratedCase& generated);

// The case of `seed` for the code page in force.
GeneratedCase Generate(std::uint64_t seed);

// The same case with leftovers that earlier runs or other programs left and no
// journal proves the program's own, drawn from a stream of their own: stale
// asides ("<file>rename_file", some read-only, some held) beside product files,
// and the earlier conflict list held open with read and write sharing.
GeneratedCase GenerateWithLeftovers(std::uint64_t seed);

const char* AreaName(Area area);
const char* HoldName(Hold hold);
const char* KindName(PackageFileKind kind);

// The code page's form of a wide text; "?" for what it cannot hold.
std::string Narrow(const std::wstring& text);
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

} // namespace generated
