/*
 * Hashes a file on a thread that writes into this object, so the destructor and Wait both join it
 * first.
 */
#include "pack/ContentHash.h"

#include "engine/Sha256.h"

ContentHash::ContentHash(const std::string& path) {
    if (!path.empty())
        m_thread = std::thread([this, path] { m_read = FileSha256(path, &m_sha256); });
}

ContentHash::~ContentHash() {
    if (m_thread.joinable())
        m_thread.join();
}

bool ContentHash::Wait(std::string* sha256) {
    // A repeated call skips the join and returns the same result.
    if (m_thread.joinable())
        m_thread.join();
    *sha256 = m_sha256;
    return m_read;
}
