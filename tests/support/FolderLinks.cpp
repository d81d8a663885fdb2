/*
 * Makes and removes symbolic links in a Wine prefix through Unix tools, and takes snapshots of
 * folder trees. A path is converted by UnixPathOf, quoted into a command line and handed to
 * StartUnix. As that returns before the tool has finished, the link functions then poll the entry
 * itself for up to ten seconds.
 */
#include "tests/support/FolderLinks.h"

#include "platform/AnsiText.h"
#include "platform/LinkFreeFolders.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

namespace testing_support {

namespace {


// The first call only measures and the second fills. With the size passed explicitly, no
// terminating null is counted or written.
std::wstring FromUtf8(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// Starts a Unix program; the wide command line carries the code page's
// characters of a path, which Wine hands on in UTF-8. Wine gives no exit code
// of a Unix program: the caller waits for what it does.
bool StartUnix(const std::string& utf8CommandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into its command line, so it gets a buffer of its own.
    std::wstring line = FromUtf8(utf8CommandLine);
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string WithoutBackslash(std::string path) {
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// The folder must end with a backslash, since names are appended directly. The prefix carries the
// path below the root, so a file b.txt in subfolder a is stored as a\b.txt.
void Collect(const std::string& folder, const std::string& prefix,
             std::map<std::string, std::string>* entries) {
    for (const std::string& name : ListFolder(folder)) {
        const std::string path = folder + name;
        // Asked before FolderExists, so that a link to a folder is recorded and not entered; a
        // link to a parent folder would otherwise recurse without end.
        if (IsReparsePointEntry(AnsiToWide(path))) {
            (*entries)[prefix + name] = "<link>";
        } else if (FolderExists(path)) {
            (*entries)[prefix + name] = "<folder>";
            Collect(path + "\\", prefix + name + "\\", entries);
        } else {
            (*entries)[prefix + name] = ReadFileOr(path);
        }
    }
}

} // namespace

std::string UnixPathOf(const std::string& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Looked up at run time because only Wine's kernel32 exports it; elsewhere the result is
    // empty.
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr)
        return {};
    char* unix = toUnix(AnsiToWide(path).c_str());
    if (unix == nullptr)
        return {};
    std::string result = unix;
    // Wine allocates the name on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

bool MakeFolderLink(const std::string& link, const std::string& target) {
    const std::string from = UnixPathOf(WithoutBackslash(target));
    const std::string at = UnixPathOf(WithoutBackslash(link));
    if (from.empty() || at.empty())
        return false;
    if (!StartUnix("/bin/ln -s " + Quoted(from) + " " + Quoted(at)))
        return false;
    return WaitUntil([&] { return IsReparsePointEntry(AnsiToWide(WithoutBackslash(link))); },
                     10000);
}

bool RemoveFolderLink(const std::string& link) {
    const std::string path = WithoutBackslash(link);
    // Both tests must find nothing before the link counts as gone, so a link whose attributes
    // cannot be read is still removed.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !IsReparsePointEntry(AnsiToWide(path)))
        return true;
    const std::string at = UnixPathOf(path);
    // The test -L guard lets rm run only on a symbolic link, never on a real file.
    if (at.empty() || !StartUnix("/bin/sh -c \"test -L '" + at + "' && rm '" + at + "'\""))
        return false;
    return WaitUntil([&] { return !IsReparsePointEntry(AnsiToWide(path)); }, 10000);
}

// The map is sorted by relative path, so two snapshots can be compared whatever order the folders
// were listed in.
std::map<std::string, std::string> TreeWithContents(const std::string& folder) {
    std::map<std::string, std::string> entries;
    Collect(folder, "", &entries);
    return entries;
}

} // namespace testing_support
