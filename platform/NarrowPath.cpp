#include "platform/NarrowPath.h"

#include "platform/AnsiText.h"

#include <windows.h>

namespace {

constexpr UINT kSymbolCodePage = 42;
constexpr UINT kGb18030CodePage = 54936;

// The ISO-2022 and ISCII code pages and the symbol code page take no flags
// at all.
bool TakesNoFlags(UINT codePage) {
    return codePage == kSymbolCodePage || (codePage >= 50220 && codePage <= 50229) ||
           (codePage >= 57002 && codePage <= 57011);
}

} // namespace

// UTF-7 and UTF-8 take neither the best-fit flag nor a default-character
// report. GB18030 maps all of Unicode, so it has no best fit to refuse, and
// flags 0 with no report is what every Windows version takes for it. In all of
// them the way back decides what is exact.
NarrowConversion NarrowConversionFor(unsigned codePage) {
    if (codePage == CP_UTF7 || codePage == CP_UTF8 || codePage == kGb18030CodePage)
        return {0, false};
    if (TakesNoFlags(codePage))
        return {0, true};
    return {WC_NO_BEST_FIT_CHARS, true};
}

bool WideToCodePageExact(const std::wstring& wide, unsigned codePage, std::string* narrow) {
    if (narrow == nullptr)
        return false;
    if (wide.empty()) {
        narrow->clear();
        return true;
    }
    const int length = static_cast<int>(wide.size());
    const NarrowConversion conversion = NarrowConversionFor(codePage);
    const bool report = conversion.reportsDefaultCharacter;
    const DWORD flags = conversion.flags;
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultReport = report ? &usedDefault : nullptr;
    const int needed = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                           nullptr, usedDefaultReport);
    if (needed <= 0 || usedDefault)
        return false;
    std::string converted(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, &converted[0], needed, nullptr,
                        usedDefaultReport);
    // Code pages without a default-character report and characters mapped
    // without notice are caught by the way back.
    if (usedDefault || CodePageToWide(converted, codePage) != wide)
        return false;
    *narrow = std::move(converted);
    return true;
}

bool WideToAnsiExact(const std::wstring& wide, std::string* ansi) {
    return WideToCodePageExact(wide, GetACP(), ansi);
}

static std::wstring ShortPathOf(const std::wstring& path) {
    // The measuring call counts the terminator, while the second call on success does not: a short
    // path of 10 characters gives needed 11 and length 10. A length of needed or more means the
    // path grew in between and did not fit.
    const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], needed);
    if (length == 0 || length >= needed)
        return {};
    shortPath.resize(length);
    return shortPath;
}

bool SystemPathToAnsi(const std::wstring& path, std::string* ansi) {
    if (WideToAnsiExact(path, ansi))
        return true;
    const std::wstring shortPath = ShortPathOf(path);
    return !shortPath.empty() && WideToAnsiExact(shortPath, ansi);
}
