#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <string>

// A package's cabinet, opened once for all that a run does with it: its size,
// its SHA-256, every extraction and, for a program, the signature check and the
// hold while it runs. What is checked is then what is used: the file is open
// for reading with read sharing only, so while it is open no one can write,
// rename or delete it, and no writer that had it open before let it open.
class CPackageFile {
public:
    // A file that was never opened, as for a package that needs none.
    CPackageFile() = default;
    // Opens the file at `path` (ANSI); IsOpen tells whether that worked.
    explicit CPackageFile(std::string path);

    CPackageFile(CPackageFile&&) noexcept = default;
    CPackageFile& operator=(CPackageFile&&) noexcept = default;

    bool IsOpen() const { return m_file.IsValid(); }
    // The system's error of the failed open; 0 when open or never opened.
    DWORD OpenError() const { return m_openError; }
    HANDLE Handle() const { return m_file.Get(); }
    const std::string& Path() const { return m_path; }

    // The size of the open file; 0 when it is not open.
    unsigned long long Size() const;
    // True when `expected` is a well-formed SHA-256 value and the open file's
    // content has that hash. The content cannot change while the file is open,
    // so it is read at the first call only.
    bool MatchesSha256(const std::wstring& expected) const;

private:
    std::string m_path;
    CHandle m_file;
    DWORD m_openError = 0;
    mutable std::string m_sha256; // lower-case hexadecimal, once read
};
