#pragma once

#include <list>
#include <string>
#include <utility>

// The common virtual base of both halves of the INI document (the section list
// and the name index). It holds no data; it names the record of one section.
class ox_ini_file_struct_base {
public:
    // One (key, value) pair. Comment lines are stored as pairs too: their key is an
    // LF followed by the comment's number, which no ordinary key can begin with.
    using pair_type = std::pair<std::string, std::string>;
    using pair_list = std::list<pair_type>;
    // Refers to one pair inside some section's `pairs`; stays valid until that
    // section's pairs are cleared or the section is removed from the document.
    using pair_position = pair_list::iterator;

    // One section: its name exactly as written between the brackets, and its pairs
    // in order of first appearance.
    struct ox_ini_section_raw_t {
        explicit ox_ini_section_raw_t(std::string name) : section_name(std::move(name)) {}
        virtual ~ox_ini_section_raw_t() = default;
        ox_ini_section_raw_t(const ox_ini_section_raw_t&) = default;
        ox_ini_section_raw_t& operator=(const ox_ini_section_raw_t&) = default;
        ox_ini_section_raw_t(ox_ini_section_raw_t&&) = default;
        ox_ini_section_raw_t& operator=(ox_ini_section_raw_t&&) = default;

        std::string section_name;
        pair_list pairs;
    };

    ox_ini_file_struct_base() = default;
    virtual ~ox_ini_file_struct_base();

protected:
    ox_ini_file_struct_base(const ox_ini_file_struct_base&) = default;
    ox_ini_file_struct_base& operator=(const ox_ini_file_struct_base&) = default;
};
