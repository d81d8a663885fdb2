#pragma once

#include "ini/ox_allocator_get.h"
#include "ini/ox_ini_file_struct.h"
#include "ini/ox_ini_file_struct_base.h"
#include "ini/ox_mem_simple_allocator.h"
#include "ini/ox_stdfile.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

template <class File> class ox_configure;

// One INI file on disk bound to one document. Construction opens the file with
// mode "a+b", creating it (empty) when it is missing, and loads it; the file is
// then never changed except by save, which writes the whole document back over it.
// A file that cannot be opened leaves an object whose save returns false; its
// document is empty, unless the file could at least be read (another program
// holds it open without sharing writing), when it is loaded all the same.
//
// By default save rewrites the file in place, so an interruption during the save
// (a crash, a kill, a power cut) can leave a part of the document. A durable save
// (set_durable) replaces the file instead: whatever interrupts it, the file holds
// either the old content or the new one, whole.
class ox_inifile : public ox_ini_file_struct_base, private ox_stdfile {
public:
    // Called with each composed output line ("[name]", "key=value" or a comment
    // line, without line end); output starts empty and is written when the filter
    // returns true.
    using write_filter_fn = bool (*)(const std::string& line, std::string& output);
    // Called with each stripped line before it is parsed; may change the line and
    // its length, and returns the line to parse (null to skip it).
    using read_filter_fn = char* (*)(ox_allocator_get& buffer, char* line, std::size_t& length);

    ox_inifile(const char* path, bool load);
    ~ox_inifile() override;
    ox_inifile(const ox_inifile&) = delete;
    ox_inifile& operator=(const ox_inifile&) = delete;

    // Parses every line of the file into the document; nothing without an open file.
    void load();
    // Parses `bytes` into the document as load parses a file of exactly those
    // bytes. For a reader that must use the very bytes it checked: an object made
    // with a null path and no load, then given the bytes, touches no file.
    void load_bytes(std::string_view bytes);
    // The next physical line, NUL-terminated and with its line end, in the line
    // buffer; null at the end of the file. length_out receives the bytes consumed.
    char* read_line(std::size_t& length_out);

    const std::string& get_value(const std::string& section, const std::string& key,
                                 const std::string& default_value) const;
    // Changes the document only; nothing reaches the file before save.
    void set_value(const std::string& section, const std::string& key, const std::string& value);
    // The section's pairs in order, comment pairs included; null when the
    // document has no section of that name.
    const pair_list* section_pairs(const std::string& section) const {
        return document.section_pairs(section);
    }
    // Drops every pair of the section, which keeps its place in the document.
    bool clear_section(const std::string& section) { return document.clear_section(section); }
    // Takes the section and its pairs out of the document; false when missing.
    bool remove_section(const std::string& section) { return document.remove_section(section); }
    // See ox_ini_file_struct::rename_sections.
    void rename_sections(const std::map<std::string, std::string>& names) {
        document.rename_sections(names);
    }

    // Writes every section and pair in document order, each line ended by CR LF;
    // false (and nothing written) when the file is not open. In place by default:
    // truncates the file and writes it, and returns false when the file could not
    // be emptied or a write or the final flush to the system failed (a full
    // drive): the file may then hold a part of the document. Durable: see
    // set_durable.
    bool save();

    // With durable on, save writes the whole document to temporary_path_for(path)
    // in the file's own folder (deleting a leftover of an interrupted save first),
    // flushes it to the disk, closes it and renames it over the file in one step.
    // The file is closed for the rename and then opened again (positioned at its
    // end, as after an in-place save); should the reopening fail, the object is
    // left closed. A save that cannot write the temporary file leaves the file
    // untouched, removes the temporary file and returns false. A rename that is
    // refused (Windows refuses while another program holds the file open) is
    // tried again for about a second; then the document is written over the
    // file in place through a stream that shares reading and writing, and is
    // flushed to the disk: that succeeds while the other program shares writing.
    // The document waits under pending_path_for(path) meanwhile, so an
    // interruption leaves it for the next open to finish. Where that is refused
    // too, the file stays untouched and save returns false. The temporary file
    // is gone afterwards in every case.
    void set_durable(bool durable) { durable_save = durable; }

    // The temporary name under which a durable save writes path. Nothing reads it:
    // a file of that name is only ever the remains of an interrupted save.
    static std::string temporary_path_for(const std::string& path);
    // A durable save that has to write over the file in place first gives its
    // whole, flushed document this name, and deletes it once the file holds it.
    // A file of this name beside path therefore means that path may hold a part
    // of that document: opening path finishes the save first (by renaming, or
    // in place while a holder shares writing). Where it cannot, the object
    // reads the pending document instead, and its next save writes path whole.
    // A pending document whose path is gone is deleted, not brought back.
    static std::string pending_path_for(const std::string& path);
    // Finishes such a stopped save of path; false when its pending document is
    // still there afterwards.
    static bool finish_pending_save(const std::string& path);

    enum class over_result { refused, written, failed };

    bool is_open() const { return ox_stdfile::is_open(); }
    // True once load has read the file (or the pending document in its place),
    // open for writing or not: a file that another program holds without read
    // sharing leaves a document that says nothing of what the file holds.
    bool was_read() const { return document_read; }
    void set_write_filter(write_filter_fn filter) { write_filter = filter; }
    void set_read_filter(read_filter_fn filter) { read_filter = filter; }

    // The writer callbacks that save installs in the document. They write to
    // current_output, and do nothing while it is null.
    static void write_section_line(const std::string& name);
    static void write_pair_line(const std::string& key, const std::string& value);

    // The object that the writer callbacks write to: the last one saved, even after
    // it is destroyed. One process-wide value: only one save may run at a time.
    static ox_inifile* current_output;

private:
    template <class File> friend class ox_configure;

    void load_read_only(const char* path);
    bool save_in_place();
    bool save_durably();
    bool write_over_pending(const std::string& temporary, const std::string& target);
    // Writes the document through the callbacks to stream.
    void write_document(std::FILE* stream);
    void write_line(std::initializer_list<std::string_view> parts);

    ox_ini_file_struct document;
    char open_mode[8] = "a+b";
    std::FILE* line_source = nullptr;
    ox_mem_simple_allocator line_buffer;
    char chunk[128] = {};
    write_filter_fn write_filter = nullptr;
    read_filter_fn read_filter = nullptr;
    bool durable_save = false;
    bool document_read = false;
    std::FILE* output = nullptr; // the stream that the running save writes to
};
