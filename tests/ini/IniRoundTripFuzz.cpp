// libFuzzer target: arbitrary bytes go through load, save and a second load, and
// the two documents must agree. Aborts on any disagreement.
//
// The property, over what the format can carry: the same sections in the same
// order, each with the same pairs in the same order and with the same values;
// ordinary pairs keep their keys. Comment pairs are compared by value and place
// only: their keys number the comment lines in file order, and the write-back
// lists the comments of a repeated section together, so the second load may
// number them differently (it numbers them 1..N in document order, which is
// checked too). Every pair must be findable through the index, the first save
// must hold exactly the loaded document, and saving the second document must give
// the bytes of the first.
//
// One thing the format cannot carry: a value or comment line that ends with CR.
// It arises only where a NUL follows a CR on a line (the NUL ends the text, after
// the line end was stripped); the writer ends the line with CR LF, and the reader
// strips every CR and LF at a line's end. So the first document is compared as the
// format carries it: trailing CRs removed from values and comment lines, and a
// comment line dropped when nothing but blanks is left of it (it is then a blank
// line).

#include "ini/ox_ini_file_struct.h"
#include "ini/ox_ini_parser.h"
#include "ini/ox_inifile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Item {
    bool comment;
    std::string key;
    std::string value;
};

struct Section {
    std::string name;
    std::vector<Item> items;
};

using Snapshot = std::vector<Section>;

Snapshot* snapshot_target = nullptr;

void snapshot_section(const std::string& name) {
    snapshot_target->push_back({name, {}});
}

void snapshot_pair(const std::string& key, const std::string& value) {
    snapshot_target->back().items.push_back({!key.empty() && key[0] == '\n', key, value});
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "INI round trip broken: %s\n", what);
    std::abort();
}

// One file per process in the temporary folder (scripts/fuzz.sh gives the target a
// folder of its own and removes it afterwards: libFuzzer ends without running
// exit handlers).
const std::string& work_file() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("stowlark-ini-fuzz-" + std::to_string(getpid()) + ".ini"))
                                        .string();
    return path;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        fail("cannot write the work file");
}

std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail("cannot read the work file");
    std::string bytes;
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, got);
    std::fclose(f);
    return bytes;
}

// The document of the file at path, built from the file class's own line reader
// and the parser (the steps of a load), and checked against the index.
Snapshot parse_file(const std::string& path) {
    ox_ini_file_struct document;
    {
        ox_inifile file(path.c_str(), false);
        ox_ini_parse_state state;
        std::size_t length = 0;
        while (char* line = file.read_line(length)) {
            length = strip_line_end(line, length);
            parse_line(document, state, line);
        }
    }
    Snapshot snapshot;
    snapshot_target = &snapshot;
    document.on_section = snapshot_section;
    document.on_pair = snapshot_pair;
    document.for_each();
    snapshot_target = nullptr;

    for (const Section& section : snapshot) {
        for (const Item& item : section.items) {
            const std::string* found = document.find_value(section.name, item.key);
            if (found == nullptr || *found != item.value)
                fail("a pair is not found through the index");
        }
    }
    return snapshot;
}

// The snapshot as the format can carry it through a write-back (see above).
Snapshot carried(Snapshot snapshot) {
    for (Section& section : snapshot) {
        std::vector<Item> kept;
        for (Item& item : section.items) {
            while (!item.value.empty() && item.value.back() == '\r')
                item.value.pop_back();
            if (item.comment && *skip_blanks(item.value.c_str()) == '\0')
                continue;
            kept.push_back(std::move(item));
        }
        section.items = std::move(kept);
    }
    return snapshot;
}

// What save must write for a snapshot.
std::string render(const Snapshot& snapshot) {
    std::string out;
    for (const Section& section : snapshot) {
        out += "[" + section.name + "]\r\n";
        for (const Item& item : section.items)
            out += (item.comment ? item.value : item.key + "=" + item.value) + "\r\n";
    }
    return out;
}

// Loads the file with the file class and saves it back; returns the saved bytes.
std::string load_and_save(const std::string& path) {
    {
        ox_inifile file(path.c_str(), true);
        if (!file.save())
            fail("save refused an open file");
    }
    return read_file(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = work_file();
    write_file(path, data, size);

    const Snapshot loaded = parse_file(path);
    const std::string saved_first = load_and_save(path);
    if (saved_first != render(loaded))
        fail("the first save does not hold the loaded document");
    const Snapshot first = carried(loaded);

    const Snapshot second = parse_file(path);
    if (second.size() != first.size())
        fail("the number of sections changed");
    unsigned comment_number = 0;
    for (std::size_t s = 0; s < first.size(); ++s) {
        const Section& a = first[s];
        const Section& b = second[s];
        if (a.name != b.name)
            fail("a section name or the section order changed");
        if (a.items.size() != b.items.size())
            fail("the number of pairs of a section changed");
        for (std::size_t i = 0; i < a.items.size(); ++i) {
            const Item& x = a.items[i];
            const Item& y = b.items[i];
            if (x.comment != y.comment || x.value != y.value)
                fail("a pair or its value changed");
            if (!x.comment && x.key != y.key)
                fail("a key changed");
            if (y.comment && y.key != "\n" + std::to_string(++comment_number))
                fail("the comments of the saved file are not numbered in order");
        }
    }

    if (load_and_save(path) != render(first))
        fail("saving the second document gave other bytes than the first holds");
    return 0;
}
