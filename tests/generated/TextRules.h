#pragma once

#include <string>

// The rules for manifest texts and member names as the README states them,
// written afresh for the oracle: it must not take the program's word for what
// the program must do.
namespace generated {

// A device name in any case, with any extension and blanks before it (NUL,
// CON, AUX, PRN, COM1-9 and LPT1-9, also with the superscript digits).
bool IsDevice(const std::wstring& component);
// Not a device, not ending in a dot or a blank; the empty component is safe.
bool IsSafeComponent(const std::wstring& component);
// No leading separator, no colon, every component safe.
bool IsRelativePath(const std::wstring& text);
// Not empty, no separator or colon, safe.
bool IsPlainName(const std::wstring& text);
// The text before the first ".cab".
std::wstring CutAtCab(const std::wstring& text);
// The part after the last separator among `separators`.
std::wstring AfterLast(const std::wstring& text, const wchar_t* separators);
// The part up to and including the last backslash.
std::wstring UpToLastBackslash(const std::wstring& text);
// True when `path` lies strictly inside `folder` (ending with a backslash), or
// names that folder itself; both free of "." and "..".
bool InsideOrSame(const std::wstring& path, const std::wstring& folder);

} // namespace generated
