#pragma once

#include "platform/NarrowPath.h"

#include <string>

// Texts between wide form and a code page chosen by the publisher, which need
// not be this machine's: an update is made for the code page its users' machines
// read the manifest in.

// The exact form of a text in a chosen code page is WideToCodePageExact
// (platform/NarrowPath.h), the rule the updater's own paths follow.
// The text that `bytes` are in `codePage`; false when they hold a sequence the
// code page does not define.
bool CodePageToWide(const std::string& bytes, unsigned codePage, std::wstring* wide);
// True when the code page can be an ANSI code page: one this system knows,
// other than UTF-7 and UTF-16; UTF-8 (65001) is one, as Windows lets a user
// choose it for the system.
bool IsUsableAnsiCodePage(unsigned codePage);
// True when `bytes` hold a character beyond ASCII and are well-formed UTF-8.
bool LooksLikeUtf8(const std::string& bytes);
