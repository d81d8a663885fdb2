#include "ini/ox_inifile.h"

#include "ini/ox_ini_parser.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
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
bool truncate_to_empty(std::FILE* stream) {
    if (std::fseek(stream, 0, SEEK_SET) != 0)
        return false;
#ifdef _WIN32
    const bool emptied = _chsize_s(_fileno(stream), 0) == 0;
#else
    const bool emptied = ftruncate(fileno(stream), 0) == 0;
#endif
    return std::fseek(stream, 0, SEEK_SET) == 0 && emptied;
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

bool path_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool read_all(const std::string& path, std::string& bytes) {
    ox_stdfile reader;
    if (!reader.open(path.c_str(), "rb"))
        return false;
    bytes.clear();
    char block[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, reader.stream())) > 0)
        bytes.append(block, got);
    return std::ferror(reader.stream()) == 0;
}

// The file written from its start over the old content, cut to its new length
// and flushed; the file is never empty on the way.
ox_inifile::over_result write_over_with(const std::string& target,
                                        const std::function<void(std::FILE*)>& write) {
    ox_stdfile in_place;
    if (!in_place.open(target.c_str(), "r+b"))
        return ox_inifile::over_result::refused;
    write(in_place.stream());
    const bool written = std::ferror(in_place.stream()) == 0 && truncate_here(in_place.stream()) &&
                         flush_to_disk(in_place.stream());
    return written ? ox_inifile::over_result::written : ox_inifile::over_result::failed;
}

} // namespace

std::string ox_inifile::temporary_path_for(const std::string& path) {
    return path + ".tmp";
}

std::string ox_inifile::pending_path_for(const std::string& path) {
    return path + ".pending";
}

bool ox_inifile::finish_pending_save(const std::string& path) {
    const std::string pending = pending_path_for(path);
    if (!path_exists(pending))
        return true;
    // The file was deleted since: what was being written into it is not brought
    // back.
    if (!path_exists(path)) {
        remove_leftover(pending);
        return true;
    }
    if (replace_file(pending, path))
        return true;
    std::string bytes;
    if (!read_all(pending, bytes))
        return false;
    const over_result result = write_over_with(
        path, [&bytes](std::FILE* stream) { std::fwrite(bytes.data(), 1, bytes.size(), stream); });
    if (result != over_result::written)
        return false;
    remove_leftover(pending);
    return true;
}

ox_inifile::ox_inifile(const char* path, bool load) {
    // Where the stopped save cannot be finished now, its document is what the
    // file says, and the next save writes the file whole.
    const bool finished = path == nullptr || finish_pending_save(path);
    if (!open(path, open_mode)) {
        if (load)
            load_read_only(finished ? path : pending_path_for(path).c_str());
        return;
    }
    std::rewind(handle);
    line_source = handle;
    if (load && !finished) {
        load_read_only(pending_path_for(path).c_str());
        line_source = handle;
    } else if (load) {
        this->load();
    }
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
    document_read = true;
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

void ox_inifile::load_bytes(std::string_view bytes) {
    ox_ini_parse_state state;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        const std::size_t length = (end == std::string_view::npos ? bytes.size() : end + 1) - start;
        char* line = line_buffer.get_buffer(length + 1, false, nullptr);
        std::memcpy(line, bytes.data() + start, length);
        line[length] = '\0';
        std::size_t stripped = strip_line_end(line, length);
        if (read_filter != nullptr)
            line = read_filter(line_buffer, line, stripped);
        parse_line(document, state, line);
        start += length;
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

// A write cut short (a full drive, a file size limit) leaves the stream's error
// mark set or its flush refused: the document is then not in the file. An
// earlier save's mark says nothing about this one, which writes the file whole.
bool ox_inifile::save_in_place() {
    std::clearerr(handle);
    if (!truncate_to_empty(handle))
        return false;
    write_document(handle);
    const bool flushed = std::fflush(handle) == 0;
    return flushed && std::ferror(handle) == 0;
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
    // A whole document now in place outdates what an earlier stopped save left.
    if (replaced)
        remove_leftover(pending_path_for(target));
    const bool saved = replaced || (written && write_over_pending(temporary, target));
    if (!replaced)
        remove_leftover(temporary);
    if (open(target.c_str(), open_mode))
        std::fseek(handle, 0, SEEK_END);
    line_source = handle;
    output = handle;
    return saved;
}

// Before the file is written over in place, the whole flushed document takes
// the pending name in one step: a kill, a power cut or a failed write in the
// middle leaves it there for the next open to finish, so the file's mixed
// bytes are never taken for the document. Where that name cannot be had, the
// write goes on without it. A file that an earlier stopped save left mixed
// keeps a pending document until one is written into it.
bool ox_inifile::write_over_pending(const std::string& temporary, const std::string& target) {
    const std::string pending = pending_path_for(target);
    const bool mixed = path_exists(pending);
    replace_file(temporary, pending);
    const over_result result =
        write_over_with(target, [this](std::FILE* stream) { write_document(stream); });
    // A whole document written in outdates any pending one, its own or a stale one.
    const bool keep = result == over_result::failed || (result == over_result::refused && mixed);
    if (!keep)
        remove_leftover(pending);
    return result == over_result::written;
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
