// Makes the benchmark's cabinets and extracts one with CCabinet::Extract.
//   CabinetBench make <folder>          writes large.cab and small.cab into the folder
//   CabinetBench extract <cab> <dest>   extracts, prints the milliseconds it took
#include "install/Cabinet.h"
#include "tests/support/CabinetBuilder.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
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

int Make(const std::string& folder) {
    CabinetMember large;
    large.name = "large.bin";
    large.content = Text(kLargeSize / 2, 1) + RandomBytes(kLargeSize / 2, 2);
    if (!BuildCabinet(folder + "large.cab", {large}))
        return 1;
    std::vector<CabinetMember> small(kSmallCount);
    for (int i = 0; i < kSmallCount; ++i) {
        small[i].name = "file" + std::to_string(i) + ".txt";
        small[i].content = Text(512 + (i * 37) % 3584, 100 + i);
    }
    return BuildCabinet(folder + "small.cab", small) ? 0 : 1;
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
    return extracted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "extract") == 0)
        return Extract(argv[2], argv[3]);
    std::fprintf(stderr, "usage: CabinetBench make <folder\\> | extract <cab> <dest\\>\n");
    return 2;
}
