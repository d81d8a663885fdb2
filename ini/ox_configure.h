#pragma once

#include "ini/ox_ini_file_raw_struct.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Reads, lists and sets the values of an INI file by path keys. A path key is cut at
// every '/' and its empty components are dropped: the first component names the
// section, the second the key, further ones are ignored. So a name that contains a
// slash, and the empty-named section, cannot be reached through a path.
//
// File must offer get_value, set_value and its document's section list (as
// `document`). The file is not owned and must outlive this object; nothing here
// opens, loads or saves it.
template <class File> class ox_configure {
public:
    explicit ox_configure(File* file) : inifile(file) {}

    // The stored value, or an empty string (fewer than two components, a missing
    // section or key, a file that failed to open, or an empty value).
    std::string get(const char* path) {
        std::vector<std::string> parts;
        if (inifile == nullptr || split_path(path, length_of(path), parts) < 2)
            return std::string();
        return inifile->get_value(parts[0], parts[1], std::string());
    }

    // Replaces names with the name of every section, in file order; the
    // empty-named section and sections without pairs are included.
    int get_sections(std::vector<std::string>& names) {
        names.clear();
        if (inifile == nullptr)
            return 0;
        const ox_ini_file_raw_struct& sections = inifile->document;
        for (const auto& section : sections)
            names.push_back(section.section_name);
        return static_cast<int>(names.size());
    }

    // Sets the value in the document (not on disk); false, changing nothing, for a
    // path of fewer than two components or a null value.
    bool set(const char* path, const char* value) {
        std::vector<std::string> parts;
        if (inifile == nullptr || value == nullptr || split_path(path, length_of(path), parts) < 2)
            return false;
        inifile->set_value(parts[0], parts[1], value);
        return true;
    }

    // Appends the non-empty components of the length bytes at path to parts;
    // returns the number of strings in parts afterwards (0 for a null path).
    static int split_path(const char* path, std::size_t length, std::vector<std::string>& parts) {
        if (path == nullptr)
            return 0;
        const char* const end = path + length;
        const char* p = path;
        while (p < end) {
            if (*p == '/') {
                ++p;
                continue;
            }
            const char* component_end = p;
            while (component_end < end && *component_end != '/')
                ++component_end;
            parts.emplace_back(p, component_end);
            p = component_end;
        }
        return static_cast<int>(parts.size());
    }

protected:
    File* inifile;

private:
    static std::size_t length_of(const char* path) { return path ? std::strlen(path) : 0; }
};
