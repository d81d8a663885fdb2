#pragma once

#include <string>
#include <vector>

namespace generated {

// True when the code page in force holds `text` exactly: no best-fit mapping,
// no default character, and the narrow form converts back to the same text.
bool HoldsExactly(const std::wstring& text);

// Pieces of file and folder names that the code page in force holds: plain
// ASCII always; under 1252 letters with accents, whose upper and lower forms
// differ; under 936 and 950 Chinese characters, among them those whose second
// byte is 0x5C, the backslash (936: 淺; 950: 許 功 蓋).
std::vector<std::wstring> NamePieces();

} // namespace generated
