/*
 * Refuses manifest texts that would make unfit file paths, and cuts names at ".cab". PlanPackage
 * runs RefusedTextKey on the raw texts first, then RefusedCutNameKey for a type with a
 * destination, because the cut can turn an accepted text into a refused one.
 */
#include "engine/PackageRules.h"

#include "engine/PackageInfo.h"

bool IsPlainName(const std::wstring& text) {
    if (text.empty() || text.find_first_of(L"\\/:") != std::wstring::npos)
        return false;
    return IsSafeComponent(text);
}

const char* RefusedTextKey(const PackageInfo& package) {
    if (!IsPlainName(package.version))
        return "version";
    if (!IsRelativePath(package.path))
        return "path";
    if (!IsRelativePath(package.name))
        return "name";
    return nullptr;
}

// ".cab" begins with a dot, which is never the second byte of a double-byte
// character, so the narrow text can be searched byte by byte.
std::string CutAtCab(const std::string& text) {
    return text.substr(0, text.find(".cab"));
}

std::wstring CutAtCab(const std::wstring& text) {
    return text.substr(0, text.find(L".cab"));
}

static std::wstring AfterLastSeparator(const std::wstring& text, const wchar_t* separators) {
    const size_t at = text.find_last_of(separators);
    return at == std::wstring::npos ? text : text.substr(at + 1);
}

const char* RefusedCutNameKey(const PackageInfo& package) {
    const std::wstring ownPart = CutAtCab(package.path + package.name);
    // Path "Docs\" with name ".cab" is cut to "Docs\", which leaves nothing after the separator
    // and so names no file.
    if (!IsRelativePath(ownPart) || AfterLastSeparator(ownPart, L"\\/").empty())
        return "name";
    if (package.type == 4 || package.type == 5) {
        // Here the last part is taken before the cut: "x.cab\y.txt" gives copyName "y.txt", while
        // ownPart is "x".
        const std::wstring copyName =
            CutAtCab(AfterLastSeparator(package.path + package.name, L"\\"));
        if (!IsPlainName(copyName))
            return "name";
    }
    return nullptr;
}
