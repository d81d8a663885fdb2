#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace generated {

// The generator's only source of chance. mt19937_64 is the same sequence on
// every platform, and the helpers below use plain remainders (the standard
// distributions may differ between libraries), so a seed names one case.
class CaseRandom {
public:
    explicit CaseRandom(std::uint64_t seed) : m_engine(seed) {}

    std::uint64_t Next() { return m_engine(); }
    // A number below `count` (which is not zero).
    std::uint64_t Below(std::uint64_t count) { return m_engine() % count; }
    bool Chance(unsigned percent) { return Below(100) < percent; }

    template <typename T> const T& Pick(const std::vector<T>& items) {
        return items[static_cast<size_t>(Below(items.size()))];
    }

    // Content that does not compress away.
    std::string Bytes(size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(m_engine() & 0xFF);
        return bytes;
    }

private:
    std::mt19937_64 m_engine;
};

} // namespace generated
