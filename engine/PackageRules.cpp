#include "engine/PackageRules.h"

#include "engine/PackageInfo.h"

bool IsPlainName(const std::wstring& text) {
    if (text.empty() || text.find_first_of(L"\\/:") != std::wstring::npos)
        return false;
    return IsSafeComponent(text);
}

bool HasSafeTexts(const PackageInfo& package) {
    return IsPlainName(package.version) && IsRelativePath(package.path) &&
           IsRelativePath(package.name);
}

std::string CutAtCab(const std::string& text) {
    return text.substr(0, text.find(".cab"));
}
