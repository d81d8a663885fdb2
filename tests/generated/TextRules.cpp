/*
 * Judges and cuts manifest texts and names by string work alone, without touching the disk.
 * IsRelativePath splits a text and puts each component through IsSafeComponent, which in turn
 * refuses device names; IsPlainName applies the same test to a single name.
 */
#include "tests/generated/TextRules.h"

#include "tests/generated/ProductTree.h"

#include <vector>

namespace generated {

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Starts with one empty component and adds one per separator, so "a\\b" gives "a", "" and "b".
std::vector<std::wstring> Components(const std::wstring& text) {
    std::vector<std::wstring> components(1);
    for (const wchar_t c : text) {
        if (IsSeparator(c))
            components.emplace_back();
        else
            components.back() += c;
    }
    return components;
}

// `upper` must already be in upper case. Only a to z are folded, so the result doesn't depend on
// the locale.
bool SameLetters(const std::wstring& text, const std::wstring& upper) {
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i] >= L'a' && text[i] <= L'z' ? text[i] - 32 : text[i];
        if (c != upper[i])
            return false;
    }
    return true;
}

} // namespace

bool IsDevice(const std::wstring& component) {
    // "nul .txt" is cut at its first dot to "nul ", then loses the blank and matches NUL.
    std::wstring stem = component.substr(0, component.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"})
        if (SameLetters(stem, device))
            return true;
    if (stem.size() != 4)
        return false;
    // Exactly four characters are left here, so COM10 is already out and COM0 fails the digit
    // test.
    const wchar_t digit = stem[3];
    const bool port = (digit >= L'1' && digit <= L'9') || digit == L'\x00B9' ||
                      digit == L'\x00B2' || digit == L'\x00B3';
    return port &&
           (SameLetters(stem.substr(0, 3), L"COM") || SameLetters(stem.substr(0, 3), L"LPT"));
}

bool IsSafeComponent(const std::wstring& component) {
    if (component.empty())
        return true;
    // The test for a final dot also refuses "." and "..", so no accepted path can climb out of its
    // folder.
    return component.back() != L'.' && component.back() != L' ' && !IsDevice(component);
}

bool IsRelativePath(const std::wstring& text) {
    if (!text.empty() && IsSeparator(text.front()))
        return false;
    // Refuses drive letters as well as stream names such as "a.txt:b".
    if (text.find(L':') != std::wstring::npos)
        return false;
    for (const std::wstring& component : Components(text))
        if (!IsSafeComponent(component))
            return false;
    return true;
}

bool IsPlainName(const std::wstring& text) {
    return !text.empty() && text.find_first_of(L"\\/:") == std::wstring::npos &&
           IsSafeComponent(text);
}

// Case counts: "x.CAB" is returned whole, as is a text without the ending.
std::wstring CutAtCab(const std::wstring& text) {
    return text.substr(0, text.find(L".cab"));
}

std::wstring AfterLast(const std::wstring& text, const wchar_t* separators) {
    const size_t at = text.find_last_of(separators);
    return at == std::wstring::npos ? text : text.substr(at + 1);
}

std::wstring UpToLastBackslash(const std::wstring& text) {
    const size_t at = text.find_last_of(L'\\');
    return at == std::wstring::npos ? std::wstring() : text.substr(0, at + 1);
}

bool InsideOrSame(const std::wstring& path, const std::wstring& folder) {
    // The closing backslash keeps "C:\App2" from passing as inside "C:\App".
    const std::wstring inner = Key(path) + L"\\";
    const std::wstring outer = Key(folder) + L"\\";
    return inner.compare(0, outer.size(), outer) == 0;
}

} // namespace generated
