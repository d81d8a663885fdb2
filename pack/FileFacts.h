#pragma once

#include <string>

// What the packer needs to know of files on disk. Paths are ANSI texts.

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* content);
// True when both files can be read and hold the same bytes.
bool SameFileBytes(const std::string& a, const std::string& b);
// True when the file can be opened for reading.
bool CanReadFile(const std::string& path);
// The file's size; -1 when it cannot be had.
long long SizeOfFile(const std::string& path);
// True when the file is a Windows program image: an MS-DOS header whose new
// header offset leads to a "PE" signature.
bool IsWindowsProgram(const std::string& path);
// True when the file is a Windows program image that marks itself a library
// (a DLL): the system refuses to start it as a process.
bool IsLibraryImage(const std::string& path);
// True when the file is a Microsoft cabinet: its header's signature "MSCF",
// the reserved field zero and the format version 1.3.
bool IsCabinetFile(const std::string& path);
// True when the program image has a certificate table: it carries an
// Authenticode signature, valid or not.
bool CarriesSignature(const std::string& path);
bool IsFolder(const std::string& path);
// Removes a folder with everything in it; read-only entries too. A folder link
// (symbolic link, junction) below it or in its place is never followed: it is
// removed itself where the system lets a handle to the link delete it, and
// left otherwise.
void RemoveFolderTree(const std::string& folder);
