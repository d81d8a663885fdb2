#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small file helpers for tests. Narrow paths are in the ANSI code page, as the
// program under test uses them.
namespace testing_support {

// A fresh folder under the temporary folder, removed with everything in it when
// the object goes. Path() ends with a backslash.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "stowlark");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Bytes that compress badly, so that a cabinet of them is about as large as they are.
std::string Noise(size_t size, unsigned seed);

bool WriteFile(const std::string& path, const std::string& content);
bool ReadFile(const std::string& path, std::string* content);
std::string ReadFileOr(const std::string& path, const std::string& fallback = "<missing>");

// The lines of a text whose lines end in CR LF, each without it; a last line
// without one is kept whole, so that a missing line end shows.
std::vector<std::string> LinesOf(const std::string& text);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
bool MakeFolders(const std::string& path); // every missing folder of the path
// Clears attributes that would stop removal, then removes the tree; a folder
// link in it is removed itself (where the system lets it), never followed.
void RemoveTree(const std::string& path);

// The prefix's application-data folder (the all-users one with `common`),
// without a trailing backslash; created when missing.
std::string ApplicationDataFolder(bool common);
// The product's own folder below it: "<application data>\corvessa\Quillmark Lite\".
std::string ProductDataFolder(bool common);

// A name in the characters of the ANSI code page in force, in that code page,
// for the folders and files of the tests that meet the code page's texts. Under
// the double-byte code pages each of its characters has 0x5C, the backslash, as
// its trail byte, so a path cut at backslashes byte by byte shows. Plain ASCII
// under a code page that the table does not know.
std::string CodePageName();

// Folder of the running test program, with a trailing backslash.
std::string ThisProgramFolder();

// Names of the entries of a folder (no "." or ".."), sorted.
std::vector<std::string> ListFolder(const std::string& folder);

} // namespace testing_support
