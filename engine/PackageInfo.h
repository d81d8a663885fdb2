#pragma once

#include <cstdint>
#include <string>

class UpdateJob;
struct PackagePlan;

// One package as the update manifest describes it.
struct PackageInfo {
    uint16_t marker = 36771; // 0x8FA3; read by nothing
    int16_t type = 0;        // selects the destination, see PlanPackage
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

    // Creates the folders of `path` below the install folder, whatever the type,
    // and below the folder that `plan` confines the destination to (the
    // dictionary folder, a data folder) too, so a package can bring a folder of
    // its own. The type's folder itself is never created. No folder is made
    // below a link (see CHeldWay): the refusal for the run log when a folder on
    // either way is one, empty otherwise.
    std::string CreatePackageFolders(const UpdateJob& job, const PackagePlan& plan) const;
};
