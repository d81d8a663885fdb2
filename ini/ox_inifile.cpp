#include "ini/ox_inifile.h"

#include "ini/ox_ini_parser.h"

#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <io.h>
// MoveFileExA: the C library's rename refuses an existing target, and only the
// system call replaces a file in one step.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

ox_inifile* ox_inifile::current_output = nullptr;

namespace {

// Empties the file behind an open stream. The seek ends any pending read, as stdio
// requires before the stream is written; in append mode writes then start at 0.
void truncate_to_empty(std::FILE* stream) {
    std::fseek(stream, 0, SEEK_SET);
#ifdef _WIN32
    _chsize_s(_fileno(stream), 0);
#else
    // save reports true once it has written, whatever the stream did.
    [[maybe_unused]] const int truncated = ftruncate(fileno(stream), 0);
#endif
    std::fseek(stream, 0, SEEK_SET);
}

// Hands the stream's buffer to the system and the system's cache of the file to
// the disk.
bool flush_to_disk(std::FILE* stream) {
    if (std::fflush(stream) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(stream)) == 0;
#else
    return fsync(fileno(stream)) == 0;
#endif
}

#ifndef _WIN32
// The rename is an entry of the folder: only the folder's own flush makes the
// replacement outlive a power cut.
void flush_folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int descriptor = ::open(folder.c_str(), O_RDONLY);
    if (descriptor < 0)
        return;
    [[maybe_unused]] const int flushed = fsync(descriptor);
    ::close(descriptor);
}
#endif

// Puts the file `from` in the place of `to` in one step, replacing it.
bool replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return false;
    flush_folder_of(to);
    return true;
#endif
}

// Another program may hold the file open for a moment (a scanner, a sync
// client): the replace is tried again for about a second.
constexpr int replace_attempts = 10;
constexpr auto replace_pause = std::chrono::milliseconds(100);

bool replace_file_patiently(const std::string& from, const std::string& to) {
    for (int attempt = 1;; ++attempt) {
        if (replace_file(from, to))
            return true;
        if (attempt == replace_attempts)
            return false;
        std::this_thread::sleep_for(replace_pause);
    }
}

// Cuts the file behind the stream at its current position.
bool truncate_here(std::FILE* stream) {
    const long length = std::ftell(stream);
    if (length < 0 || std::fflush(stream) != 0)
        return false;
#ifdef _WIN32
    return _chsize_s(_fileno(stream), length) == 0;
#else
    return ftruncate(fileno(stream), length) == 0;
#endif
}

// Deletes what an interrupted save left under the temporary name. A leftover
// that the system marked read-only (or that was copied so) would otherwise
// make every later save fail.
void remove_leftover(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
#endif
    std::remove(path.c_str());
}

} // namespace

std::string ox_inifile::temporary_path_for(const std::string& path) {
    return path + ".tmp";
}

ox_inifile::ox_inifile(const char* path, bool load) {
    if (!open(path, open_mode)) {
        if (load)
            load_read_only(path);
        return;
    }
    std::rewind(handle);
    line_source = handle;
    if (load)
        this->load();
}

ox_inifile::~ox_inifile() {
    line_buffer.release();
}

// Another program may hold the file open without sharing writing: what the
// file says is still known, though it cannot be saved.
void ox_inifile::load_read_only(const char* path) {
    ox_stdfile reader;
    if (!reader.open(path, "rb"))
        return;
    line_source = reader.stream();
    load();
    line_source = nullptr;
}

void ox_inifile::load() {
    if (line_source == nullptr)
        return;
    ox_ini_parse_state state;
    std::size_t length = 0;
    while (char* line = read_line(length)) {
        length = strip_line_end(line, length);
        if (read_filter != nullptr)
            line = read_filter(line_buffer, line, length);
        parse_line(document, state, line);
    }
    line_buffer.release();
}

char* ox_inifile::read_line(std::size_t& length_out) {
    length_out = 0;
    if (line_source == nullptr)
        return nullptr;
    char* buf = line_buffer.get_buffer(sizeof chunk, true, nullptr);
    // chunk[127] stays LF unless a read fills all 127 bytes; chunk[126] is LF when a
    // full read ended exactly with the line end.
    chunk[0] = '\0';
    chunk[127] = '\n';
    const long start = std::ftell(line_source);
    std::size_t n = 0;
    while (std::fgets(chunk, sizeof chunk, line_source) != nullptr) {
        if (line_buffer.current_capacity() < n + sizeof chunk)
            buf = line_buffer.get_buffer(line_buffer.current_capacity() * 4, true, nullptr);
        std::memcpy(buf + n, chunk, sizeof chunk - 1);
        n += sizeof chunk - 1;
        if (chunk[127] == '\n' || chunk[126] == '\n')
            break;
        chunk[127] = '\n';
    }
    const long end = std::ftell(line_source);
    if (start < 0 || end <= start)
        return nullptr;
    const auto length = static_cast<std::size_t>(end - start);
    length_out = length;
    buf[length] = '\0';
    return buf;
}

const std::string& ox_inifile::get_value(const std::string& section, const std::string& key,
                                         const std::string& default_value) const {
    const std::string* value = document.find_value(section, key);
    return value != nullptr ? *value : default_value;
}

void ox_inifile::set_value(const std::string& section, const std::string& key,
                           const std::string& value) {
    auto pos = document.put_pair(section, key, value);
    document.index_pair(section, key, pos);
}

bool ox_inifile::save() {
    if (handle == nullptr)
        return false;
    current_output = this;
    document.on_section = &write_section_line;
    document.on_pair = &write_pair_line;
    return durable_save ? save_durably() : save_in_place();
}

bool ox_inifile::save_in_place() {
    truncate_to_empty(handle);
    write_document(handle);
    std::fflush(nullptr);
    return true;
}

bool ox_inifile::save_durably() {
    const std::string target = file_path;
    const std::string temporary = temporary_path_for(target);
    remove_leftover(temporary);
    ox_stdfile staging;
    if (!staging.open(temporary.c_str(), "wb"))
        return false;
    write_document(staging.stream());
    const bool written = std::ferror(staging.stream()) == 0 && flush_to_disk(staging.stream());
    staging.close();
    // Windows refuses to replace a file that a stream still holds open.
    close();
    const bool replaced = written && replace_file_patiently(temporary, target);
    const bool saved = replaced || (written && write_over(target));
    if (!replaced)
        remove_leftover(temporary);
    if (open(target.c_str(), open_mode))
        std::fseek(handle, 0, SEEK_END);
    line_source = handle;
    output = handle;
    return saved;
}

// The document is written from the file's start over the old content and the
// file is then cut to its length, so the file is never empty on the way.
bool ox_inifile::write_over(const std::string& target) {
    ox_stdfile in_place;
    if (!in_place.open(target.c_str(), "r+b"))
        return false;
    write_document(in_place.stream());
    return std::ferror(in_place.stream()) == 0 && truncate_here(in_place.stream()) &&
           flush_to_disk(in_place.stream());
}

void ox_inifile::write_document(std::FILE* stream) {
    output = stream;
    document.for_each();
}

void ox_inifile::write_line(std::initializer_list<std::string_view> parts) {
    if (output == nullptr)
        return;
    if (write_filter != nullptr) {
        std::string line;
        for (std::string_view part : parts)
            line.append(part.data(), part.size());
        std::string filtered;
        if (write_filter(line, filtered))
            std::fwrite(filtered.data(), 1, filtered.size(), output);
    } else {
        for (std::string_view part : parts)
            std::fwrite(part.data(), 1, part.size(), output);
    }
    std::fwrite("\r\n", 1, 2, output);
}

void ox_inifile::write_section_line(const std::string& name) {
    if (current_output != nullptr)
        current_output->write_line({"[", name, "]"});
}

void ox_inifile::write_pair_line(const std::string& key, const std::string& value) {
    if (current_output == nullptr)
        return;
    if (!key.empty() && key[0] == '\n')
        current_output->write_line({value});
    else
        current_output->write_line({key, "=", value});
}
