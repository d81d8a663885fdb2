#include "engine/ConfigFolders.h"

#include "platform/NarrowPath.h"

#include <windows.h>
#include <shlobj.h>

#include <cerrno>
#include <direct.h>

const wchar_t kConfigSubPath[] = L"\\corvessa\\Quillmark Lite\\config\\";

static bool GetShellFolder(bool common, std::wstring* folder) {
    const int id = (common ? CSIDL_COMMON_APPDATA : CSIDL_APPDATA) | CSIDL_FLAG_CREATE;
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return false;
    *folder = buffer;
    return true;
}

// True when the entry at `folder` can be looked at and is no reparse point.
// Another user can create the all-users "corvessa" before the product does, as
// a folder link, a junction or a symbolic link to a folder of theirs or of
// someone else: what the product created or wrote below it would land wherever
// the link points.
static bool IsPlainEntry(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Creates each folder of the sub-path below `base`, parent first. An entry that
// already stands at a name, folder or file, counts as present, unless it is a
// reparse point: then nothing more is created and the folder is not had. Each
// entry is looked at after the attempt to create it, so one that another user
// made in the meantime is caught too.
static bool CreateSubPathFolders(const std::wstring& base) {
    const std::wstring subPath = kConfigSubPath;
    for (size_t i = 1; i < subPath.size(); ++i) {
        if (subPath[i] != L'\\')
            continue;
        const std::wstring folder = base + subPath.substr(0, i);
        if (_wmkdir(folder.c_str()) != 0 && errno != EEXIST)
            return false;
        if (!IsPlainEntry(folder))
            return false;
    }
    return true;
}

int GetConfigFilePath(const std::wstring& name, bool common, std::wstring* out) {
    if (out == nullptr)
        return 0;
    std::wstring base;
    if (!GetShellFolder(common, &base))
        return 0;
    if (!CreateSubPathFolders(base))
        return 0;
    *out = base + kConfigSubPath + name;
    return 1;
}

std::string GetConfigFilePathAnsi(const std::wstring& name, bool common) {
    std::wstring folder;
    std::string ansiFolder;
    std::string ansiName;
    if (!GetConfigFilePath(L"", common, &folder) || !SystemPathToAnsi(folder, &ansiFolder) ||
        !WideToAnsiExact(name, &ansiName))
        return {};
    return ansiFolder + ansiName;
}
