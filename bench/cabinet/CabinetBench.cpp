// Makes the benchmark's cabinets and extracts one with CCabinet::Extract.
//   CabinetBench make <folder>          writes large.cab and small.cab into the folder,
//                                       each with a listing of its members' attributes
//                                       (<cabinet name>.members)
//   CabinetBench extract <cab> <dest>   extracts, prints the milliseconds it took
//   CabinetBench check <listing> <dest> fails unless every listed member in the
//                                       folder carries its read-only, hidden and
//                                       system attributes, and no others of them
#include "install/Cabinet.h"
#include "platform/StepClock.h"
#include "tests/support/CabinetBuilder.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using testing_support::BuildCabinet;
using testing_support::CabinetMember;

namespace {

constexpr size_t kLargeSize = 64u << 20;
constexpr int kSmallCount = 2000;

std::string Text(size_t size, unsigned seed) {
    static const char* const words[] = {"dictionary",    "entry",   "meaning", "the",  "of",
                                        "pronunciation", "example", "usage",   "noun", "verb"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % 10];
        text += random() % 12 == 0 ? "\r\n" : " ";
    }
    text.resize(size);
    return text;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// One line a member: its name, a tab, its attribute byte in hexadecimal.
bool WriteListing(const std::string& path, const std::vector<CabinetMember>& members) {
    std::ofstream listing(path, std::ios::binary);
    for (const CabinetMember& member : members) {
        char attributes[8];
        std::snprintf(attributes, sizeof(attributes), "%x", member.attributes);
        listing << member.name << '\t' << attributes << '\n';
    }
    return static_cast<bool>(listing);
}

bool MakeCabinet(const std::string& folder, const std::string& name,
                 const std::vector<CabinetMember>& members) {
    return BuildCabinet(folder + name + ".cab", members) &&
           WriteListing(folder + name + ".members", members);
}

int Make(const std::string& folder) {
    CabinetMember large;
    large.name = "large.bin";
    large.content = Text(kLargeSize / 2, 1) + RandomBytes(kLargeSize / 2, 2);
    if (!MakeCabinet(folder, "large", {large}))
        return 1;
    // Dates, times and attribute bytes differ from member to member, so that an
    // extraction that sets them wrongly, or not at all, shows.
    static const std::uint16_t kAttributes[] = {0x20, 0x21, 0x00, 0x01, 0x22, 0x24, 0x26};
    std::vector<CabinetMember> small(kSmallCount);
    for (int i = 0; i < kSmallCount; ++i) {
        small[i].name = "file" + std::to_string(i) + ".txt";
        small[i].content = Text(512 + (i * 37) % 3584, 100 + i);
        small[i].date = CabinetMember::DosDate(1990 + i % 40, 1 + i % 12, 1 + i % 28);
        small[i].time = CabinetMember::DosTime(i % 24, (i * 7) % 60, (i * 2) % 60);
        small[i].attributes = kAttributes[i % (sizeof(kAttributes) / sizeof(kAttributes[0]))];
    }
    return MakeCabinet(folder, "small", small) ? 0 : 1;
}

int Extract(const char* cabinet, const char* destination) {
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    CCabinet extractor;
    const bool extracted = extractor.Extract(cabinet, destination);
    QueryPerformanceCounter(&end);
    std::printf("%.1f\n", 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart);
    WriteStepTimes();
    return extracted ? 0 : 1;
}

// The attributes that the reference extraction on Linux cannot show: hidden and
// system have no place in a Unix file's mode.
int Check(const char* listingPath, const std::string& destination) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    std::ifstream listing(listingPath, std::ios::binary);
    std::string line;
    int members = 0;
    int wrong = 0;
    while (std::getline(listing, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        ++members;
        const std::string name = line.substr(0, tab);
        const DWORD stored = std::stoul(line.substr(tab + 1), nullptr, 16) & kKept;
        const DWORD found = GetFileAttributesA((destination + name).c_str());
        if (found == INVALID_FILE_ATTRIBUTES || (found & kKept) != stored) {
            std::fprintf(stderr, "%s: attributes %lx, stored %lx\n", name.c_str(),
                         static_cast<unsigned long>(found), static_cast<unsigned long>(stored));
            ++wrong;
        }
    }
    if (members == 0)
        std::fprintf(stderr, "%s lists no member\n", listingPath);
    return members > 0 && wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "extract") == 0)
        return Extract(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "check") == 0)
        return Check(argv[2], argv[3]);
    std::fprintf(stderr, "usage: CabinetBench make <folder\\> | extract <cab> <dest\\> | "
                         "check <listing> <dest\\>\n");
    return 2;
}
