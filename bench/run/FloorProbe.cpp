// The file work that installing a package cannot avoid, with the calls the
// updater makes for it and nothing else: no cabinet, no journal, no log, no
// dialog. For every package of a list it writes the member into the update
// folder (or finds it there, written by the system's extractor), moves the old
// target aside, copies the member in under a temporary name, flushes that copy,
// renames it into place with write-through, and deletes the aside and the
// member. Each step is timed with the performance counter, and the times go to
// a file in the form of the updater's own step times ("name count
// microseconds" a line), with "total" for the whole loop. The list is read and
// the members' contents loaded before the clock starts.
//
//   FloorProbe.exe LIST TIMES
//
// LIST holds one package a line: "member<TAB>target[<TAB>content]". With a
// content file the probe writes the member from it; without one the member
// must already lie there. Any failed call ends the probe with exit code 1.
#include "bench/BenchClock.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// FDI hands a member over in pieces of at most one MSZIP block.
constexpr DWORD kWritePiece = 32 * 1024;

struct Package {
    std::string member;
    std::string target;
    std::string content; // written as the member; empty when the member lies there
    bool writes = false;
};

enum Step { WriteMember, Aside, Copy, Flush, Rename, DeleteAside, DeleteMember, kSteps };
const char* const kStepNames[kSteps] = {"write-member", "aside",        "copy",         "flush",
                                        "rename",       "delete-aside", "delete-member"};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "floor probe: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<Package> ReadList(const std::string& path) {
    std::vector<Package> packages;
    std::istringstream lines(ReadWhole(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::istringstream fields(line);
        Package package;
        std::string content;
        std::getline(fields, package.member, '\t');
        std::getline(fields, package.target, '\t');
        std::getline(fields, content);
        if (package.member.empty() || package.target.empty())
            Fail("a line of " + path + " names no member or no target");
        package.writes = !content.empty();
        if (package.writes)
            package.content = ReadWhole(content);
        packages.push_back(std::move(package));
    }
    return packages;
}

std::string TemporaryBeside(const std::string& target) {
    const size_t slash = target.find_last_of('\\');
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
           "~stowlark.tmp";
}

// As the extraction opens and writes a member.
void Write(const Package& package) {
    const CHandle file(CreateFileA(package.member.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        Fail("cannot create " + package.member);
    for (size_t at = 0; at < package.content.size(); at += kWritePiece) {
        const DWORD piece =
            static_cast<DWORD>(std::min<size_t>(kWritePiece, package.content.size() - at));
        DWORD done = 0;
        if (!WriteFile(file.Get(), package.content.data() + at, piece, &done, nullptr) ||
            done != piece)
            Fail("cannot write " + package.member);
    }
}

// As the copy into place flushes its temporary file.
void FlushFile(const std::string& path) {
    const CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !FlushFileBuffers(file.Get()))
        Fail("cannot flush " + path);
}

class CStepTimes {
public:
    template <typename Work> void Time(Step step, Work work) {
        const double start = Now();
        work();
        m_seconds[step] += Now() - start;
        ++m_counts[step];
    }

    void Write(const std::string& path, double total) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int step = 0; step < kSteps; ++step) {
            if (m_counts[step] != 0)
                out << kStepNames[step] << ' ' << m_counts[step] << ' '
                    << static_cast<long long>(m_seconds[step] * 1e6) << '\n';
        }
        out << "total 1 " << static_cast<long long>(total * 1e6) << '\n';
        if (!out)
            Fail("cannot write " + path);
    }

private:
    double m_seconds[kSteps] = {};
    long long m_counts[kSteps] = {};
};

void Install(const Package& package, CStepTimes& times) {
    const std::string aside = package.target + "rename_file";
    const std::string temporary = TemporaryBeside(package.target);
    if (package.writes)
        times.Time(WriteMember, [&] { Write(package); });
    times.Time(Aside, [&] {
        if (!MoveFileExA(package.target.c_str(), aside.c_str(), 0))
            Fail("cannot move " + package.target + " aside");
    });
    times.Time(Copy, [&] {
        if (!CopyFileA(package.member.c_str(), temporary.c_str(), TRUE))
            Fail("cannot copy " + package.member + " to " + temporary);
    });
    times.Time(Flush, [&] { FlushFile(temporary); });
    times.Time(Rename, [&] {
        if (!MoveFileExA(temporary.c_str(), package.target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            Fail("cannot rename " + temporary + " into place");
    });
    times.Time(DeleteAside, [&] {
        if (!DeleteFileA(aside.c_str()))
            Fail("cannot delete " + aside);
    });
    times.Time(DeleteMember, [&] {
        if (!DeleteFileA(package.member.c_str()))
            Fail("cannot delete " + package.member);
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: FloorProbe.exe LIST TIMES\n");
        return 2;
    }
    const std::vector<Package> packages = ReadList(argv[1]);
    CStepTimes times;
    const double start = Now();
    for (const Package& package : packages)
        Install(package, times);
    times.Write(argv[2], Now() - start);
    return 0;
}
