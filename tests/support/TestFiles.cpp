#include "tests/support/TestFiles.h"

#include "platform/AnsiText.h"
#include "tests/support/Polling.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace testing_support {

TempFolder::TempFolder(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    char base[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, base);
    // Only a name that is already taken leads to another try, and the raised counter makes the
    // next name differ even within one tick. Another error would repeat for each name, so it ends
    // the loop.
    for (;;) {
        m_path = std::string(base) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount()) + "-" + std::to_string(counter++) + "\\";
        if (CreateDirectoryA(m_path.c_str(), nullptr))
            return;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

// A program that a test started (or that such a program started in turn, such as
// a script's command interpreter) may still hold a folder of the tree as its
// current folder for a moment after the test is done with it.
TempFolder::~TempFolder() {
    WaitUntil(
        [this] {
            // RemoveTree reports nothing, so the attribute query decides whether another pass is
            // needed: one every 50 ms, for up to 5 seconds.
            RemoveTree(m_path);
            return GetFileAttributesA(m_path.c_str()) == INVALID_FILE_ATTRIBUTES;
        },
        5000, 50);
}

std::string Noise(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps, so a seed yields the same bytes on every run. Bits 16 to 23
        // are taken because the low bits of such a generator repeat quickly. Seed 1 becomes
        // 1103527590, whose first byte is 0xC6.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // The close comes first in the condition so that it also happens after a short write. Buffered
    // bytes may reach the disk only here, so its result counts too.
    return std::fclose(file) == 0 && written;
}

bool ReadFile(const std::string& path, std::string* content) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Cleared only once the file is open: after a failed open the caller's string is unchanged.
    content->clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        content->append(buffer, got);
    std::fclose(file);
    return true;
}

std::string ReadFileOr(const std::string& path, const std::string& fallback) {
    std::string content;
    return ReadFile(path, &content) ? content : fallback;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Under the double-byte code pages a trail byte can be 0x5C, the backslash:
// paths are stepped through by character, never by byte.
bool IsSeparatorAt(const char* at) {
    return *at == '\\' || *at == '/';
}

bool EndsWithBackslash(const std::string& path) {
    const char* last = nullptr;
    // Keeps the start of the last character, not the last byte. Under code page 950 a path ending
    // in B3 5C stops at B3 and does not count as ending with a backslash.
    for (const char* at = path.c_str(); *at != '\0'; at = CharNextA(at))
        last = at;
    return last != nullptr && *last == '\\';
}

} // namespace

bool MakeFolders(const std::string& path) {
    const char* start = path.c_str();
    for (const char* at = start;; at = CharNextA(at)) {
        if (*at != '\0' && !IsSeparatorAt(at))
            continue;
        const std::string prefix(start, at);
        // For "C:\a\b" the prefixes are "C:", "C:\a" and "C:\a\b". The drive is skipped, as is the
        // empty prefix before a leading separator. The second FolderExists accepts a folder that
        // someone else created between the check and the call.
        if (!prefix.empty() && prefix.back() != ':' && !FolderExists(prefix) &&
            !CreateDirectoryA(prefix.c_str(), nullptr) && !FolderExists(prefix))
            return false;
        if (*at == '\0')
            return true;
    }
}

// Walked in wide form: a narrow name of a double-byte code page may end in the
// byte of a backslash, and a name that the code page cannot hold has no narrow
// form at all.
static void RemoveTreeW(const std::wstring& path) {
    std::wstring folder = path;
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = folder + L"\\" + name;
            // A folder link goes itself, never what it points to.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveDirectoryW(child.c_str());
                continue;
            }
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeW(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

void RemoveTree(const std::string& path) {
    RemoveTreeW(AnsiToWide(path));
}

std::string ApplicationDataFolder(bool common) {
    const int id = (common ? CSIDL_COMMON_APPDATA : CSIDL_APPDATA) | CSIDL_FLAG_CREATE;
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return {};
    return WideToAnsi(buffer);
}

std::string ProductDataFolder(bool common) {
    return ApplicationDataFolder(common) + "\\corvessa\\Quillmark Lite\\";
}

std::string CodePageName() {
    const struct {
        UINT codePage;
        const wchar_t* name;
    } names[] = {
        {1252, L"caf\u00e9"},
        {936, L"\u6dfa\u8aaa"},       // bytes 9C 5C D5 66
        {950, L"\u8a31\u529f\u84cb"}, // bytes B3 5C A5 5C BB 5C
        {65001, L"\u00dcn\u00ef\u4e2d\u6587\u0e01"},
    };
    // Names stay in UTF-16 in the table, and only the row of the active code page is converted,
    // since WideToAnsi could not express the others faithfully.
    for (const auto& entry : names) {
        if (entry.codePage == GetACP())
            return WideToAnsi(entry.name);
    }
    return "plain";
}

std::string ThisProgramFolder() {
    char path[32768] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder = path;
    // Without a separator, npos plus one wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::string base = folder;
    if (!base.empty() && !EndsWithBackslash(base))
        base += '\\';
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((base + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    // The search order depends on the file system; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        // "a\r\nb" gives "a" and "b", while "a\r\n" gives just "a", because the loop ends when
        // start reaches the size. A lone LF does not split a line.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace testing_support
