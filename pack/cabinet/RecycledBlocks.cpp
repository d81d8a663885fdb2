#include "pack/cabinet/RecycledBlocks.h"

#include <cstdlib>

namespace {

// More than the compressor holds at once between two of its blocks.
constexpr size_t kMostKept = 16;
// Before each block: its size, with the alignment that malloc gives.
constexpr size_t kHeader = 16;

thread_local BlockRecycling* t_recycling = nullptr;

char* RawOf(void* block) {
    return static_cast<char*>(block) - kHeader;
}

size_t SizeOf(void* block) {
    return *reinterpret_cast<size_t*>(RawOf(block));
}

} // namespace

BlockRecycling::BlockRecycling() : m_outer(t_recycling) {
    t_recycling = this;
}

BlockRecycling::~BlockRecycling() {
    t_recycling = m_outer;
    for (const auto& [size, block] : m_kept)
        std::free(RawOf(block));
}

void* BlockRecycling::Take(size_t size) {
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
        if (kept->first != size)
            continue;
        void* block = kept->second;
        m_kept.erase(kept);
        return block;
    }
    return nullptr;
}

bool BlockRecycling::Keep(size_t size, void* block) {
    if (m_kept.size() >= kMostKept)
        return false;
    m_kept.emplace_back(size, block);
    return true;
}

void* AllocateBlock(size_t size) {
    if (t_recycling != nullptr) {
        if (void* block = t_recycling->Take(size))
            return block;
    }
    if (size > static_cast<size_t>(-1) - kHeader)
        return nullptr;
    char* raw = static_cast<char*>(std::malloc(size + kHeader));
    if (raw == nullptr)
        return nullptr;
    *reinterpret_cast<size_t*>(raw) = size;
    return raw + kHeader;
}

void ReleaseBlock(void* block) {
    if (block == nullptr)
        return;
    if (t_recycling != nullptr && t_recycling->Keep(SizeOf(block), block))
        return;
    std::free(RawOf(block));
}
