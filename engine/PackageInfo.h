#pragma once

#include <cstdint>
#include <string>

class UpdateJob;

// One package as the update manifest describes it.
struct PackageInfo {
    uint16_t marker = 36771; // 0x8FA3; read by nothing
    int16_t type = 0;        // selects the destination, see UpdateJob::Apply
    std::wstring name;       // destination file name
    std::wstring extraText;
    std::wstring desc;
    std::wstring path;    // destination folder relative to a base folder
    std::wstring version; // base name of the package file: update\<version>.cab
    int16_t extraWord = 0;
    int16_t flag = 0; // 1 once read; read by nothing
    int32_t size = 0; // expected size of the package file in bytes
    int32_t extraLong = 0;
    // Expected SHA-256 of the package file in hexadecimal; empty when the
    // manifest gives none, and then only the size is checked.
    std::wstring sha256;
    // The manifest section that describes the package (ANSI), for the run log.
    std::string section;

    // Creates the folders of `path` below the install folder, whatever the type.
    void CreatePackageFolders(const UpdateJob& job) const;
};
