#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The files the cabinet compressor (FCI) works with, behind its file
// callbacks. Its scratch files (the names registered as such) are held in
// memory while all of them together fit a budget: the compressor writes its
// compressed data to them and copies them into the cabinet at the end, and on
// disk that is a second write and read of everything it made. A scratch file
// that would take the memory in use past the budget moves to disk under its
// name and goes on there, so a large input needs no more memory than the
// budget. Every other file (the sources, the cabinet) is on disk. Open flags
// and permissions are the run-time library's (_O_RDWR, _O_CREAT, _S_IWRITE,
// ...); handles are this table's own numbers, never -1.
class CompressorFiles {
public:
    explicit CompressorFiles(size_t memoryBudget) : m_budget(memoryBudget) {}
    // Closes what is still open and removes the scratch files left on disk.
    ~CompressorFiles();
    CompressorFiles(const CompressorFiles&) = delete;
    CompressorFiles& operator=(const CompressorFiles&) = delete;

    void AddScratchName(const std::string& path) { m_scratchNames.insert(path); }
    // The file at `path` reads as its bytes from `offset` on, `length` of them
    // at most, and cannot be sought in: a piece of a large member.
    void LimitSource(const std::string& path, std::uint64_t offset, std::uint64_t length) {
        m_limits[path] = {offset, length};
    }
    // The whole of a scratch file, in memory (which it then leaves) or moved
    // to disk; false when it is neither or cannot be read.
    bool TakeWhole(const std::string& path, std::vector<char>* bytes);

    // -1 when the file cannot be opened.
    INT_PTR Open(const std::string& path, int flags, int permission);
    // The count done, or UINT(-1) on failure; a short write is a failure.
    UINT Read(INT_PTR handle, void* buffer, UINT size);
    UINT Write(INT_PTR handle, const void* buffer, UINT size);
    // The new position, or -1; `origin` is SEEK_SET, SEEK_CUR or SEEK_END.
    long Seek(INT_PTR handle, long distance, int origin);
    bool Close(INT_PTR handle);
    bool Delete(const std::string& path);

private:
    struct OpenFile {
        std::string memoryName; // the scratch file it reads while in memory
        size_t position = 0;
        CHandle disk; // once on disk
        bool limited = false;
        std::uint64_t left = 0; // of a limited source
    };

    INT_PTR Add(OpenFile file);
    OpenFile* Find(INT_PTR handle);
    std::vector<char>* MemoryOf(const OpenFile& file);
    bool OpenInMemory(const std::string& path, int flags);
    bool Grow(std::vector<char>& bytes, size_t end);
    bool MoveToDisk(const std::string& name);

    size_t m_budget;
    size_t m_inMemory = 0;
    std::set<std::string> m_scratchNames;
    std::map<std::string, std::vector<char>> m_memory;
    std::set<std::string> m_onDisk; // scratch files moved to disk
    std::map<INT_PTR, OpenFile> m_open;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_limits; // offset, length
    INT_PTR m_nextHandle = 1;
};
