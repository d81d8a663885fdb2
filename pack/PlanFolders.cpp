/*
 * Builds the folder sets that packages are planned against and turns planned paths back into
 * readable text. A notional set pairs a given install folder with fixed data folders, while a real
 * set asks Windows for this machine's. The `real` flag set here later decides whether Shown prints
 * a path whole or shortens it to a label.
 */
#include "pack/PlanFolders.h"

#include "engine/ConfigFolders.h"
#include "engine/DataFolders.h"
#include "platform/AnsiText.h"

#include <windows.h>

#include <shlobj.h>

#include <utility>

namespace {

// Stand-ins with the shape of the real folders, so that the rules about the
// updater's own folders decide as they do on the users' machines.
const char kNotionalCommonData[] = "C:\\ProgramData\\corvessa\\Quillmark Lite\\";
const char kNotionalUserData[] = "C:\\Users\\user\\AppData\\Roaming\\corvessa\\Quillmark Lite\\";

std::string DataFolderOf(int csidl) {
    wchar_t base[MAX_PATH] = {};
    // On failure the folder stays empty, so a caller must be ready for a missing data folder.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base)))
        return {};
    return DataFolderFromConfigPath(std::wstring(base) + kConfigSubPath);
}

// The folder must end with a backslash for the match to stop at a name's end: "C:\App\" does not
// match "C:\Apple\x". An empty folder matches nothing, as it would otherwise be a prefix of every
// path.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() >= folder.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(),
                          static_cast<int>(folder.size()), folder.data(),
                          static_cast<int>(folder.size())) == CSTR_EQUAL;
}

} // namespace

const char kFolderLegend[] =
    "{install} is the product's folder, {all users} and {this user} its data folders "
    "(%ProgramData% and %APPDATA% \\corvessa\\Quillmark Lite)";

PlanFolders NotionalFolders(const std::string& installFolder) {
    PlanFolders folders;
    folders.product = ProductFoldersOf(AnsiToWide(installFolder));
    folders.data = DataFolders{kNotionalCommonData, kNotionalUserData};
    return folders;
}

PlanFolders InstalledFolders(const std::wstring& installFolder) {
    PlanFolders folders;
    folders.product = ProductFoldersOf(installFolder);
    folders.data = DataFolders{DataFolderOf(CSIDL_COMMON_APPDATA), DataFolderOf(CSIDL_APPDATA)};
    folders.real = true;
    return folders;
}

std::string Shown(const PlanFolders& folders, const std::string& path) {
    if (folders.real)
        return AnsiToUtf8(path);
    const std::pair<const std::string&, const char*> labels[] = {
        {folders.product.installFolderAnsi, "{install}\\"},
        {folders.data.common, "{all users}\\"},
        {folders.data.user, "{this user}\\"}};
    for (const auto& [folder, label] : labels) {
        // The first matching folder wins. With "C:\App\" as install folder, "C:\App\docs\a.txt"
        // loses its first 7 characters and prints as "{install}\docs\a.txt".
        if (StartsWithFolder(path, folder))
            return label + AnsiToUtf8(path.substr(folder.size()));
    }
    return AnsiToUtf8(path);
}
