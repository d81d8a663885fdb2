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

std::string CutAtCab(const std::string& text) {
    return text.substr(0, text.find(".cab"));
}
