#pragma once

#include <windows.h>

#include <string>

// True when `text` is a SHA-256 value in hexadecimal: 64 digits, either case.
bool IsSha256Text(const std::wstring& text);

// The SHA-256 of the file's content in lower-case hexadecimal; false when the
// file cannot be read or the system's hash interface is not available.
bool FileSha256(const std::string& path, std::string* hex);

// The same for the file open as `file` (with read access), read from its first
// byte to its end: the handle's position is moved.
bool HandleSha256(HANDLE file, std::string* hex);

// The SHA-256 of `bytes`, its 32 bytes; false when the system's hash interface
// is not available.
bool BytesSha256(const std::string& bytes, std::string* digest);

// True when `expected` is a well-formed SHA-256 value and the file's content
// has that hash.
bool FileMatchesSha256(const std::string& path, const std::wstring& expected);

// True when `expected` is a well-formed SHA-256 value and `hex` (as
// HandleSha256 gives it) is that value, compared without letter case.
bool Sha256TextMatches(const std::string& hex, const std::wstring& expected);
