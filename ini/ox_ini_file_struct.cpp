/*
 * Holds an INI document in two forms: a list of sections with their pairs, in file order, and a
 * sorted index from section and key to a position in those lists. Storing a findable value takes
 * two steps, put_pair and then index_pair, since find_value consults the index alone. The section
 * used last is remembered with its index entry to spare repeated searches, so removing or renaming
 * sections has to keep that memory and the index in step.
 */
#include "ini/ox_ini_file_struct.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

ox_ini_file_struct::ox_ini_file_struct()
    : recent_section(ox_ini_file_raw_struct::end()), recent_index(ox_ini_file_sort_struct::end()) {}

ox_ini_file_struct::~ox_ini_file_struct() = default;

std::pair<ox_ini_file_struct::index_position, bool>
ox_ini_file_struct::find_or_add_index_entry(std::string_view section) {
    ox_ini_file_sort_struct& index = *this;
    auto entry = index.lower_bound(section);
    if (entry != index.end() && entry->first == section)
        return {entry, false};
    return {index.emplace_hint(entry, std::string(section), mapped_type()), true};
}

// Adds a missing entry without listing the section or changing the remembered one.
ox_ini_file_struct::index_position ox_ini_file_struct::index_entry(std::string_view section) {
    if (recent_section != ox_ini_file_raw_struct::end() && recent_section->section_name == section)
        return recent_index;
    return find_or_add_index_entry(section).first;
}

ox_ini_file_struct::section_position ox_ini_file_struct::section_for(std::string_view section) {
    ox_ini_file_raw_struct& list = *this;
    if (recent_section != list.end() && recent_section->section_name == section)
        return recent_section;

    // Every listed section has an index entry, so a name that had none is not in the
    // list either and the search can be skipped; the new section keeps the entry.
    const auto [entry, added] = find_or_add_index_entry(section);
    // An entry that was there already does not prove that the section is listed, as index_entry
    // can make one alone, so the list is searched then.
    section_position found = list.end();
    if (!added)
        found = std::find_if(list.begin(), list.end(), [section](const auto& candidate) {
            return candidate.section_name == section;
        });
    if (found == list.end()) {
        list.emplace_back(std::string(section));
        found = std::prev(list.end());
    }
    recent_section = found;
    recent_index = entry;
    return found;
}

// Scans the pairs themselves, so a key not yet indexed is still found and its first occurrence
// overwritten in place; a new key goes last.
ox_ini_file_struct::pair_position ox_ini_file_struct::put_pair(std::string_view section,
                                                               std::string_view key,
                                                               std::string_view value) {
    pair_list& pairs = section_for(section)->pairs;
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        if (it->first == key) {
            it->second.assign(value.data(), value.size());
            return it;
        }
    }
    pairs.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                       std::forward_as_tuple(value));
    return std::prev(pairs.end());
}

void ox_ini_file_struct::index_pair(std::string_view section, std::string_view key,
                                    pair_position pos) {
    auto& keys = index_entry(section)->second;
    auto entry = keys.lower_bound(key);
    if (entry != keys.end() && entry->first == key)
        entry->second = pos;
    else
        keys.emplace_hint(entry, std::string(key), pos);
}

void ox_ini_file_struct::reset_section_index(std::string_view section) {
    index_entry(section)->second.clear();
}

ox_ini_file_struct::section_position ox_ini_file_struct::find_section(std::string_view section) {
    ox_ini_file_raw_struct& list = *this;
    return std::find_if(list.begin(), list.end(), [section](const auto& candidate) {
        return candidate.section_name == section;
    });
}

const ox_ini_file_struct::pair_list*
ox_ini_file_struct::section_pairs(std::string_view section) const {
    const ox_ini_file_raw_struct& list = *this;
    const auto found = std::find_if(list.begin(), list.end(), [section](const auto& candidate) {
        return candidate.section_name == section;
    });
    return found == list.end() ? nullptr : &found->pairs;
}

bool ox_ini_file_struct::clear_section(std::string_view section) {
    const section_position found = find_section(section);
    if (found == ox_ini_file_raw_struct::end())
        return false;
    // The index holds positions in this list, which clearing invalidates, so its keys go too; the
    // section itself stays listed in its place.
    found->pairs.clear();
    reset_section_index(section);
    return true;
}

void ox_ini_file_struct::rename_sections(const std::map<std::string, std::string>& names) {
    ox_ini_file_sort_struct& index = *this;
    // All entries are taken out before one goes back, so names can be swapped: with a to b and b
    // to a, neither insert meets the other's old key. Moving the nodes keeps their pair positions.
    // A new name must not be one that another section keeps, or insert would find it taken and
    // drop the entry.
    std::vector<ox_ini_file_sort_struct::node_type> entries;
    for (const auto& [from, to] : names) {
        auto entry = index.extract(from);
        if (entry.empty())
            continue;
        entry.key() = to;
        entries.push_back(std::move(entry));
    }
    for (auto& entry : entries)
        index.insert(std::move(entry));
    ox_ini_file_raw_struct& list = *this;
    for (ox_ini_section_raw_t& section : list) {
        const auto renamed = names.find(section.section_name);
        if (renamed != names.end())
            section.section_name = renamed->second;
    }
    // The remembered entry may be one of those extracted, so both positions are forgotten
    // together.
    recent_section = list.end();
    recent_index = index.end();
}

bool ox_ini_file_struct::remove_section(std::string_view section) {
    const section_position found = find_section(section);
    if (found == ox_ini_file_raw_struct::end())
        return false;
    ox_ini_file_sort_struct& index = *this;
    // Looked up before anything is erased, as the argument may be a view of the very name that
    // goes away with the section.
    const auto entry = index.find(section);
    if (recent_section == found) {
        recent_section = ox_ini_file_raw_struct::end();
        recent_index = index.end();
    }
    if (entry != index.end())
        index.erase(entry);
    ox_ini_file_raw_struct::erase(found);
    return true;
}

const std::string* ox_ini_file_struct::find_value(std::string_view section,
                                                  std::string_view key) const {
    const ox_ini_file_sort_struct& index = *this;
    auto entry = index.find(section);
    if (entry == index.end())
        return nullptr;
    auto pair = entry->second.find(key);
    if (pair == entry->second.end())
        return nullptr;
    // The pointer leads into the listed pair, so it lasts only as long as that pair, and a later
    // put_pair for the key can change the text behind it.
    return &pair->second->second;
}

void ox_ini_file_struct::for_each() const {
    const ox_ini_file_raw_struct& list = *this;
    // Follows the list, not the index, so sections come in file order and one without pairs is
    // still announced; an unset callback is skipped.
    for (const auto& section : list) {
        if (on_section)
            on_section(section.section_name);
        for (const auto& pair : section.pairs) {
            if (on_pair)
                on_pair(pair.first, pair.second);
        }
    }
}
