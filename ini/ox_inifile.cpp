#include "ini/ox_inifile.h"

#include "ini/ox_ini_parser.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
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

} // namespace

ox_inifile::ox_inifile(const char* path, bool load) {
    if (!open(path, open_mode))
        return;
    std::rewind(handle);
    line_source = handle;
    if (load)
        this->load();
}

ox_inifile::~ox_inifile() {
    line_buffer.release();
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
    truncate_to_empty(handle);
    document.for_each();
    std::fflush(nullptr);
    return true;
}

void ox_inifile::write_line(std::initializer_list<std::string_view> parts) {
    if (write_filter != nullptr) {
        std::string line;
        for (std::string_view part : parts)
            line.append(part.data(), part.size());
        std::string output;
        if (write_filter(line, output))
            std::fwrite(output.data(), 1, output.size(), handle);
    } else {
        for (std::string_view part : parts)
            std::fwrite(part.data(), 1, part.size(), handle);
    }
    std::fwrite("\r\n", 1, 2, handle);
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
