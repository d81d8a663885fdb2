#include "platform/PathNames.h"

#include "platform/AnsiText.h"

#include <windows.h>

#include <vector>

static bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

static std::vector<std::wstring> Components(const std::wstring& text) {
    // Starting with one empty component means the result is never empty: an empty text gives one
    // empty component, and a trailing separator leaves an empty last one.
    std::vector<std::wstring> components(1);
    for (const wchar_t c : text) {
        if (IsSeparator(c))
            components.emplace_back();
        else
            components.back() += c;
    }
    return components;
}

static wchar_t AsciiUpper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c;
}

// Only `text` is folded, so `upper` must already be in capitals.
static bool EqualsIgnoringAsciiCase(const std::wstring& text, const wchar_t* upper) {
    size_t i = 0;
    for (; i < text.size() && upper[i] != L'\0'; ++i) {
        if (AsciiUpper(text[i]) != upper[i])
            return false;
    }
    // Both must end together: "CO" against "CON" passes the loop and fails here.
    return i == text.size() && upper[i] == L'\0';
}

// Windows takes the digits 1 to 9 and the superscripts one to three as the
// number of a COM or LPT port.
static bool IsPortDigit(wchar_t c) {
    return (c >= L'1' && c <= L'9') || c == L'\x00B9' || c == L'\x00B2' || c == L'\x00B3';
}

// Windows opens a device for such a name in any folder, whatever extension
// follows and whatever blanks precede it.
static bool IsDeviceName(const std::wstring& component) {
    // The cut is at the first dot, so "con.tar.gz" leaves "con"; "nul .txt" leaves "nul " and the
    // loop below drops the blank. Without a dot the whole component stays.
    std::wstring stem = component.substr(0, component.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
        if (EqualsIgnoringAsciiCase(stem, device))
            return true;
    }
    // The length test must come before stem[3] is read. It also lets "COM10" through as an
    // ordinary name.
    if (stem.size() != 4 || !IsPortDigit(stem[3]))
        return false;
    const std::wstring prefix = stem.substr(0, 3);
    return EqualsIgnoringAsciiCase(prefix, L"COM") || EqualsIgnoringAsciiCase(prefix, L"LPT");
}

bool IsSafeComponent(const std::wstring& component) {
    if (component.empty())
        return true;
    const wchar_t last = component.back();
    return last != L'.' && last != L' ' && !IsDeviceName(component);
}

bool IsRelativePath(const std::wstring& text) {
    if (!text.empty() && IsSeparator(text.front()))
        return false;
    // A colon anywhere could name a drive ("C:x") or a stream of a file ("a.txt:s").
    if (text.find(L':') != std::wstring::npos)
        return false;
    for (const std::wstring& component : Components(text)) {
        if (!IsSafeComponent(component))
            return false;
    }
    return true;
}

std::string FullPathOf(const std::string& path) {
    if (path.empty())
        return {};
    std::string full(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        if (length == 0)
            return {};
        // On success the length leaves out the terminator, so it is below the buffer size; only a
        // buffer that was too small gives a larger value.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        // Too small: length is the size needed, terminator included.
        full.resize(length);
    }
}

// The closing backslash keeps "C:\app" from matching as a prefix of "C:\apple\x". A failed
// resolution stays empty, which LiesInside refuses.
static std::string FullFolderPathOf(const std::string& folder) {
    std::string full = FullPathOf(folder);
    if (!full.empty() && !EndsWithBackslash(full))
        full += '\\';
    return full;
}

// Compared in wide form and without letter case, as Windows compares names: a
// prefix of bytes could end inside a double-byte character, and "UPDATE\" is
// the same folder as "update\".
bool LiesInside(const std::string& path, const std::string& baseFolder) {
    return CFolderBound(baseFolder).Contains(path);
}

CFolderBound::CFolderBound(const std::string& baseFolder)
    : m_base(AnsiToWide(FullFolderPathOf(baseFolder))) {}

bool CFolderBound::Contains(const std::string& path) const {
    const std::wstring full = AnsiToWide(FullPathOf(path));
    if (m_base.empty() || full.size() <= m_base.size())
        return false;
    return CompareStringOrdinal(full.data(), static_cast<int>(m_base.size()), m_base.data(),
                                static_cast<int>(m_base.size()), TRUE) == CSTR_EQUAL;
}

std::vector<size_t> SeparatorPositions(const std::string& path, bool slashes) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // In code page 932 the bytes 0x83 0x5C form one character: 0x83 is a lead byte, so the
        // branch below skips the 0x5C. A lead byte at the very end has nothing to skip.
        if (c == '\\' || (slashes && c == '/'))
            positions.push_back(i);
        else if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size())
            ++i;
    }
    return positions;
}

bool EndsWithBackslash(const std::string& path) {
    const std::vector<size_t> separators = SeparatorPositions(path);
    return !separators.empty() && separators.back() + 1 == path.size();
}

// Slashes do not count here, so "a/b" has no folder part and is a name as a whole.
static size_t LastBackslash(const std::string& path) {
    const std::vector<size_t> separators = SeparatorPositions(path);
    return separators.empty() ? std::string::npos : separators.back();
}

std::string FolderWithBackslash(const std::string& path) {
    const size_t slash = LastBackslash(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameAfterFolder(const std::string& path) {
    const size_t slash = LastBackslash(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    for (const size_t separator : SeparatorPositions(path, true)) {
        components.push_back(path.substr(start, separator - start));
        start = separator + 1;
    }
    // The piece after the last separator is added even when empty: "a/b\" gives "a", "b" and "".
    components.push_back(path.substr(start));
    return components;
}

bool SamePath(const std::string& a, const std::string& b) {
    return PathKey(a) == PathKey(b);
}

// Only letter case is folded and nothing is resolved, so "a\b" and "a/b" get different keys.
std::wstring PathKey(const std::string& path) {
    std::wstring key = AnsiToWide(path);
    if (!key.empty())
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}
