#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Memory for the cabinet library's allocation callbacks. The compressor
// allocates and frees the same few blocks for every 32 KB it compresses (the
// deflate state, its window and tables: seven blocks of about 270 KB in all);
// under Wine, taking them from the heap every time cost a tenth of the
// compression. While a BlockRecycling lives on a thread, the blocks freed on
// that thread are kept for the next allocation of the same size there.
class BlockRecycling {
public:
    BlockRecycling();
    // Frees the blocks kept; blocks still allocated stay valid.
    ~BlockRecycling();
    BlockRecycling(const BlockRecycling&) = delete;
    BlockRecycling& operator=(const BlockRecycling&) = delete;

    void* Take(size_t size);
    bool Keep(size_t size, void* block);

private:
    std::vector<std::pair<size_t, void*>> m_kept; // size, block
    BlockRecycling* m_outer;
};

// Null when there is no memory; every block from AllocateBlock goes back
// through ReleaseBlock, which takes null too.
void* AllocateBlock(size_t size);
void ReleaseBlock(void* block);
