#pragma once

#include "ini/ox_ini_file_raw_struct.h"
#include "ini/ox_ini_file_sort_struct.h"
#include "ini/ox_ini_file_struct_base.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

template <class File> class ox_configure;

// One whole INI file in memory: the section list in file order (for writing back
// and listing) and the name index (for lookups), over the same pairs.
//
// Invariants: section names in the list are unique, keys within one section are
// unique, every index entry (s, k) refers to the pair with key k in section s, and
// every section of the list has an index entry. Only removing a section (or
// clearing it) removes pairs, so the positions of all other pairs stay valid.
class ox_ini_file_struct : ox_ini_file_sort_struct,
                           ox_ini_file_raw_struct,
                           public virtual ox_ini_file_struct_base {
public:
    using section_position = ox_ini_file_raw_struct::iterator;
    using pair_callback = void (*)(const std::string& key, const std::string& value);
    using section_callback = void (*)(const std::string& name);

    ox_ini_file_struct();
    ~ox_ini_file_struct() override;
    // The index holds positions into this object's own lists.
    ox_ini_file_struct(const ox_ini_file_struct&) = delete;
    ox_ini_file_struct& operator=(const ox_ini_file_struct&) = delete;

    // The section of that name, appended (without pairs) when there is none.
    section_position section_for(std::string_view section);
    // Replaces the value of the key in the section (the pair keeps its position) or
    // appends the pair at the end of the section. Leaves the index alone.
    pair_position put_pair(std::string_view section, std::string_view key, std::string_view value);
    // Sets the index entry (section, key) to pos, overwriting an existing one.
    void index_pair(std::string_view section, std::string_view key, pair_position pos);
    // Makes the section's key map empty, creating it when absent.
    void reset_section_index(std::string_view section);
    // The section's pairs in order (comment pairs included); null when there is
    // no section of that name.
    const pair_list* section_pairs(std::string_view section) const;
    // Drops every pair of the section, which keeps its place; false when there
    // is none.
    bool clear_section(std::string_view section);
    // Removes the section and its pairs; false when there is none.
    bool remove_section(std::string_view section);
    // Gives sections new names (old name to new), each keeping its place and
    // its pairs, in one walk however many move. No new name may be one that a
    // section keeps.
    void rename_sections(const std::map<std::string, std::string>& names);
    // The stored value, through the index only; null when section or key is missing.
    const std::string* find_value(std::string_view section, std::string_view key) const;
    // Walks the sections in list order, calling on_section for each and then
    // on_pair for each of its pairs (comment pairs included), where set.
    void for_each() const;

    pair_callback on_pair = nullptr;
    section_callback on_section = nullptr;

private:
    template <class File> friend class ox_configure;

    using index_position = ox_ini_file_sort_struct::iterator;
    // The section's index entry, added with an empty key map when absent; the flag
    // tells whether it was added.
    std::pair<index_position, bool> find_or_add_index_entry(std::string_view section);
    // The same, through the remembered section when it is the one asked for.
    index_position index_entry(std::string_view section);
    section_position find_section(std::string_view section);

    // The section that section_for returned last, and its index entry: consecutive
    // lines of a file nearly always address the same section, so they skip both
    // searches. Only a lookup aid; it changes no result.
    section_position recent_section;
    index_position recent_index;
};
