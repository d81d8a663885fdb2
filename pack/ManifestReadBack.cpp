/*
 * Reads a finished manifest back, both its packages and the mark of the update itself. The package
 * list comes from the updater's reader, and ReadManifestPackagesIn then replaces the texts when
 * another code page is asked for. Each way in starts by asking for the file's size, because
 * opening a missing manifest would create it.
 */
#include "pack/ManifestReadBack.h"

#include "engine/Manifest.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "pack/CodePageText.h"
#include "pack/FileFacts.h"

#include <windows.h>

#include <cstdlib>

bool ReadManifestPackages(const std::string& path, std::vector<PackageInfo>* packages) {
    // The reader creates a missing file: it must not appear in a folder that
    // support only inspects.
    if (SizeOfFile(path) < 0)
        return false;
    *packages = ReadManifestPackages(path);
    return true;
}

bool ReadManifestPackagesIn(const std::string& path, unsigned codePage,
                            std::vector<PackageInfo>* packages) {
    if (!ReadManifestPackages(path, packages))
        return false;
    // The first reading has already decoded the texts in this machine's code page, so there is
    // nothing to replace.
    if (codePage == GetACP())
        return true;
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    for (PackageInfo& package : *packages) {
        // Only these four texts are decoded anew. The section name is narrow and serves as the key
        // for looking them up.
        const std::pair<const char*, std::wstring*> texts[] = {{"/name", &package.name},
                                                               {"/version", &package.version},
                                                               {"/path", &package.path},
                                                               {"/desc", &package.desc}};
        for (const auto& [key, text] : texts)
            CodePageToWide(manifest.get((package.section + key).c_str()), codePage, text);
    }
    return true;
}

UpdateMark ReadUpdateMark(const std::string& path) {
    UpdateMark mark;
    if (SizeOfFile(path) < 0)
        return mark;
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    std::vector<std::string> sections;
    manifest.get_sections(sections);
    for (const std::string& section : sections) {
        // A section called "update" in any letter case counts, unless it has a version, which
        // makes it an ordinary package. If several qualify, the last one sets the mark.
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, section.c_str(), -1, "update", -1) !=
                CSTR_EQUAL ||
            !manifest.get((section + "/version").c_str()).empty())
            continue;
        // A missing or non-numeric value converts to 0, which stands for not given.
        mark.codePage = static_cast<unsigned>(
            std::strtoul(manifest.get((section + "/codepage").c_str()).c_str(), nullptr, 10));
        mark.serial =
            std::strtoll(manifest.get((section + "/serial").c_str()).c_str(), nullptr, 10);
    }
    return mark;
}
