// Load time of a large generated INI file: ox_inifile against inih with a handler
// that stores every pair into a std::map of std::maps. Each measurement runs in a
// child process of its own, so that its peak memory can be read from the system.
//
//   ini_bench [--runs N] [--keep] [FILE]
//
// Without FILE, a file of 100,000 sections (about 20 MB) is generated in a fresh
// temporary folder and removed afterwards (unless --keep).

#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include <ini.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSections = 100000;
const char* const kKeys[] = {"version", "name", "desc"};

std::string section_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "package_%06d", i);
    return name;
}

// About 20 MB: per section the header, a comment line, three pairs, the last one
// a long value (40 to 170 bytes, so many lines cross the reader's 127-byte
// chunks), and a blank line. Lines stay below inih's 200-byte line limit, and the
// values hold nothing that inih would treat specially (no ';', no leading blanks).
bool generate(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    static const char words[] = "abcdefghijklmnopqrstuvwxyz0123456789 ._-/\\ABCDEFGHIJ";
    std::string line;
    for (int i = 0; i < kSections; ++i) {
        std::fprintf(f, "[%s]\n", section_name(i).c_str());
        std::fprintf(f, "# package %d, generated\n", i);
        std::fprintf(f, "version=%u.%u.%d\n", next() % 10, next() % 100, i);
        std::fprintf(f, "name=dictionary_part_%d.dat\n", i);
        const std::size_t length = 40 + next() % 131;
        line.assign("desc=D"); // no leading blank, which inih would strip
        for (std::size_t k = 0; k < length; ++k)
            line += words[next() % (sizeof words - 1)];
        line += 'x'; // no trailing blank, which inih would strip
        std::fprintf(f, "%s\n\n", line.c_str());
    }
    return std::fclose(f) == 0;
}

using Clock = std::chrono::steady_clock;

// Processor time of this process (user and system), in seconds.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
using MapDocument = std::map<std::string, std::map<std::string, std::string>>;

int store_pair(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<MapDocument*>(user))[section][name] = value;
    return 1;
}

// FNV-1a over the bytes of every section name, key and value looked up, each
// ended by a NUL, so that a changed byte shows, not only a changed length.
class ValueHash {
public:
    void add(const std::string& text) {
        for (const char c : text)
            mix(static_cast<unsigned char>(c));
        mix(0);
    }
    std::uint64_t value() const { return hash; }

private:
    void mix(unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; }
    std::uint64_t hash = 14695981039346656037ull;
};

// A comment line as both loaders read it: ';', '#' or "//" after leading blanks.
bool is_comment_line(const char* line) {
    while (*line == ' ' || *line == '\t')
        ++line;
    return *line == ';' || *line == '#' || (line[0] == '/' && line[1] == '/');
}

// What the file holds, counted straight from its lines, for checking the loads.
long count_comment_lines(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    long comments = 0;
    bool line_start = true;
    char line[64];
    // Only a line's first bytes decide; the rest of a long line is read past.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line_start && is_comment_line(line))
            ++comments;
        line_start = std::strchr(line, '\n') != nullptr;
    }
    std::fclose(f);
    return comments;
}

// The document keeps each comment line as a pair of its section whose key is "\n"
// and the comment's number in the file, counting from 1. Comments follow the
// sections in file order, so each is looked for from the section of the one
// before it on.
long count_comments(const ox_inifile& file, const std::vector<std::string>& sections) {
    static const std::string missing;
    long comments = 0;
    std::size_t at = 0;
    for (std::size_t tried = 0; tried < sections.size();) {
        const std::string key = "\n" + std::to_string(comments + 1);
        if (&file.get_value(sections[at], key, missing) != &missing) {
            ++comments;
            tried = 0;
        } else {
            at = (at + 1) % sections.size();
            ++tried;
        }
    }
    return comments;
}

// Child: loads the file one way, prints "seconds cpu_seconds sections hash
// comments" for the load alone; the hash covers the values of the known keys of
// every section, in the order of the section names. inih passes comments over:
// its count is -1.
int run_child(const std::string& which, const std::string& path) {
    ValueHash hash;
    long comments = -1;
    std::size_t sections = 0;
    double seconds = 0;
    double cpu = 0;
    if (which == "ox_inifile") {
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        auto* file = new ox_inifile(path.c_str(), true); // not freed: exit follows
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = cpu_seconds() - cpu_start;
        ox_ini_configure ini(file);
        std::vector<std::string> names;
        ini.get_sections(names);
        comments = count_comments(*file, names);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        sections = names.size();
        static const std::string missing;
        for (const auto& name : names)
            for (const char* key : kKeys) {
                const std::string& value = file->get_value(name, key, missing);
                if (&value == &missing)
                    continue;
                hash.add(name);
                hash.add(key);
                hash.add(value);
            }
    } else if (which == "inih") {
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        auto* document = new MapDocument; // not freed: exit follows
        if (ini_parse(path.c_str(), store_pair, document) != 0)
            return 2;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = cpu_seconds() - cpu_start;
        sections = document->size();
        for (const auto& section : *document)
            for (const char* key : kKeys) {
                auto it = section.second.find(key);
                if (it == section.second.end())
                    continue;
                hash.add(section.first);
                hash.add(key);
                hash.add(it->second);
            }
    } else {
        return 2;
    }
    std::printf("%.6f %.6f %zu %llu %ld\n", seconds, cpu, sections,
                static_cast<unsigned long long>(hash.value()), comments);
    std::fflush(stdout);
    std::_Exit(0);
}

struct Sample {
    double seconds = 0;
    double cpu_seconds = 0;
    long max_rss_kb = 0;
    std::size_t sections = 0;
    unsigned long long hash = 0;
    long comments = -1;
};

bool measure(const std::string& self, const std::string& which, const std::string& path,
             Sample& sample) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self.c_str(), self.c_str(), "--child", which.c_str(), path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char block[256];
    ssize_t got;
    while ((got = read(out[0], block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    sample.max_rss_kb = usage.ru_maxrss;
    return std::sscanf(text.c_str(), "%lf %lf %zu %llu %ld", &sample.seconds, &sample.cpu_seconds,
                       &sample.sections, &sample.hash, &sample.comments) == 5;
}

// A run holds the sections and values of the first inih run and, where
// comments are counted, every comment line of the file.
bool check(const char* loader, int round, const Sample& sample, const Sample& first,
           long comment_lines) {
    bool good = true;
    if (sample.sections != first.sections || sample.hash != first.hash) {
        std::fprintf(stderr, "%s, round %d: %zu sections, value hash %016llx; inih: %zu, %016llx\n",
                     loader, round, sample.sections, sample.hash, first.sections, first.hash);
        good = false;
    }
    if (comment_lines >= 0 && sample.comments != comment_lines) {
        std::fprintf(stderr, "%s, round %d: %ld comments of the file's %ld\n", loader, round,
                     sample.comments, comment_lines);
        good = false;
    }
    return good;
}

template <class T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return run_child(argv[2], argv[3]);

    int runs = 7;
    bool keep = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            path = argv[i];
    }

    namespace fs = std::filesystem;
    fs::path folder;
    if (path.empty()) {
        folder = fs::temp_directory_path() / ("stowlark-ini-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        path = (folder / "generated.ini").string();
        std::printf("generating %s\n", path.c_str());
        if (!generate(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("file: %s, %.1f MB\n", path.c_str(),
                static_cast<double>(fs::file_size(path)) / 1e6);

    const long comment_lines = count_comment_lines(path);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const char* const loaders[] = {"ox_inifile", "inih"};
    std::vector<Sample> samples[2];
    Sample first; // of inih: every other run must hold the same
    bool same = true;
    // One unmeasured round first (page cache, lazy binding), then the runs, the two
    // loaders taking turns. Every run is checked, the unmeasured one too.
    for (int round = 0; round <= runs; ++round) {
        for (int l : {1, 0}) {
            Sample sample;
            if (!measure(self, loaders[l], path, sample)) {
                std::fprintf(stderr, "the %s run failed\n", loaders[l]);
                return 1;
            }
            if (round == 0 && l == 1)
                first = sample;
            same = check(loaders[l], round, sample, first, l == 0 ? comment_lines : -1) && same;
            if (round > 0)
                samples[l].push_back(sample);
        }
    }

    double time[2];
    double cpu[2];
    long rss[2];
    for (int l = 0; l < 2; ++l) {
        std::vector<double> seconds;
        std::vector<double> cpu_seconds;
        std::vector<long> kb;
        for (const Sample& s : samples[l]) {
            seconds.push_back(s.seconds);
            cpu_seconds.push_back(s.cpu_seconds);
            kb.push_back(s.max_rss_kb);
        }
        time[l] = median(seconds);
        cpu[l] = median(cpu_seconds);
        rss[l] = median(kb);
        std::printf("%-11s load %7.1f ms (median of %d; min %.1f, max %.1f), processor %7.1f ms,"
                    " peak RSS %6.1f MB; sections %zu, value hash %016llx\n",
                    loaders[l], time[l] * 1e3, runs,
                    *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                    *std::max_element(seconds.begin(), seconds.end()) * 1e3, cpu[l] * 1e3,
                    rss[l] / 1024.0, samples[l][0].sections, samples[l][0].hash);
    }
    std::printf("comment lines: %ld in the file\n", comment_lines);
    const double ratio = time[0] / time[1];
    std::printf("ratio ox_inifile / inih: %.3f (target <= 1.0: %s); processor time %.3f\n", ratio,
                ratio <= 1.0 ? "met" : "NOT met", cpu[0] / cpu[1]);
    std::printf("memory ox_inifile / inih: %.2f\n", static_cast<double>(rss[0]) / rss[1]);
    if (!same)
        std::printf("FAILED: a load did not hold what the file holds (see above)\n");

    if (!folder.empty() && !keep)
        fs::remove_all(folder);
    return same ? 0 : 1;
}
