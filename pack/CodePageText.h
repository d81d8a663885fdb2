#pragma once

#include <string>

// Texts between wide form and a code page chosen by the publisher, which need
// not be this machine's: an update is made for the code page its users' machines
// read the manifest in.

// The exact form of `wide` in `codePage`: no best-fit mapping, no default
// character, and the bytes convert back to the same text. False otherwise.
bool WideToCodePageExact(const std::wstring& wide, unsigned codePage, std::string* bytes);
// The text that `bytes` are in `codePage`; false when they hold a sequence the
// code page does not define.
bool CodePageToWide(const std::string& bytes, unsigned codePage, std::wstring* wide);
// True when the code page can be an ANSI code page: one this system knows,
// other than the Unicode forms.
bool IsUsableAnsiCodePage(unsigned codePage);
// True when `bytes` hold a character beyond ASCII and are well-formed UTF-8.
bool LooksLikeUtf8(const std::string& bytes);
