/*
 * Serves the compressor's file calls, holding registered scratch files in memory until a shared
 * budget is used up and opening other paths on disk. A handle refers either to a disk file or, by
 * name, to a buffer in m_memory with a position of its own. When Write cannot grow a buffer,
 * MoveToDisk writes it out and switches its open handles over, so the caller keeps using the same
 * numbers. m_inMemory must follow each change of a buffer's capacity, because Grow works out the
 * remaining room from it.
 */
#include "pack/cabinet/CompressorFiles.h"

#include "install/FdiFileCallbacks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr UINT kFailed = static_cast<UINT>(-1);

INT_PTR Raw(const CHandle& disk) {
    return reinterpret_cast<INT_PTR>(disk.Get());
}

CHandle OpenOnDisk(const std::string& path, int flags, int permission) {
    const INT_PTR file = OpenFdiFile(path.c_str(), flags, permission);
    return CHandle(file == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(file));
}

} // namespace

CompressorFiles::~CompressorFiles() {
    // Handles go first, since Windows may refuse to delete a file that is still open.
    m_open.clear();
    for (const std::string& name : m_onDisk)
        DeleteFileA(name.c_str());
}

INT_PTR CompressorFiles::Add(OpenFile file) {
    // Numbers count upwards and are not reused, so a closed handle is not found rather than
    // reaching a newer file.
    const INT_PTR handle = m_nextHandle++;
    m_open.emplace(handle, std::move(file));
    return handle;
}

CompressorFiles::OpenFile* CompressorFiles::Find(INT_PTR handle) {
    const auto found = m_open.find(handle);
    return found == m_open.end() ? nullptr : &found->second;
}

// Looked up by name on each call, so a handle whose file was deleted or taken gets null and not a
// dangling pointer.
std::vector<char>* CompressorFiles::MemoryOf(const OpenFile& file) {
    const auto found = m_memory.find(file.memoryName);
    return found == m_memory.end() ? nullptr : &found->second;
}

// A registered name that is not on disk opens in memory, as a file would.
bool CompressorFiles::OpenInMemory(const std::string& path, int flags) {
    const auto found = m_memory.find(path);
    if (found == m_memory.end()) {
        if ((flags & _O_CREAT) == 0)
            return false;
        m_memory.emplace(path, std::vector<char>());
        return true;
    }
    if ((flags & _O_CREAT) != 0 && (flags & _O_EXCL) != 0)
        return false;
    if ((flags & _O_TRUNC) != 0) {
        m_inMemory -= found->second.capacity();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity
        // that was just taken off the count.
        std::vector<char>().swap(found->second);
    }
    return true;
}

INT_PTR CompressorFiles::Open(const std::string& path, int flags, int permission) {
    // A scratch file that has moved to disk must be opened there, or the caller would get a new
    // empty buffer under its name.
    if (m_scratchNames.count(path) != 0 && m_onDisk.count(path) == 0) {
        if (!OpenInMemory(path, flags))
            return -1;
        OpenFile file;
        file.memoryName = path;
        return Add(std::move(file));
    }
    OpenFile file;
    file.disk = OpenOnDisk(path, flags, permission);
    if (!file.disk)
        return -1;
    const auto limit = m_limits.find(path);
    // A limited source is read from its offset for a set number of bytes, and then looks as if the
    // file ended.
    if (limit != m_limits.end()) {
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(limit->second.first);
        if (!SetFilePointerEx(file.disk.Get(), offset, nullptr, FILE_BEGIN))
            return -1;
        file.limited = true;
        file.left = limit->second.second;
    }
    return Add(std::move(file));
}

UINT CompressorFiles::Read(INT_PTR handle, void* buffer, UINT size) {
    OpenFile* file = Find(handle);
    if (file == nullptr)
        return kFailed;
    if (file->limited) {
        // With 100 bytes left, a request for 32768 reads 100, and the next one returns 0 without
        // touching the disk.
        const UINT count = static_cast<UINT>(std::min<std::uint64_t>(size, file->left));
        const UINT got = count == 0 ? 0 : ReadFdiFile(Raw(file->disk), buffer, count);
        if (got != kFailed)
            file->left -= got;
        return got;
    }
    if (file->disk)
        return ReadFdiFile(Raw(file->disk), buffer, size);
    const std::vector<char>* bytes = MemoryOf(*file);
    if (bytes == nullptr)
        return kFailed;
    // Seek may put the position past the end, where the subtraction below would wrap around.
    if (file->position >= bytes->size())
        return 0;
    const size_t count = std::min<size_t>(size, bytes->size() - file->position);
    std::memcpy(buffer, bytes->data() + file->position, count);
    file->position += count;
    return static_cast<UINT>(count);
}

// False when the growth does not fit the budget, which counts what the files
// hold reserved: their capacity, doubled as they grow while that fits.
bool CompressorFiles::Grow(std::vector<char>& bytes, size_t end) {
    if (end <= bytes.size())
        return true;
    const size_t held = bytes.capacity();
    if (end > held) {
        // The room for this file in total, its present capacity included: with a budget of 64 MB,
        // 50 MB in use and 10 MB of that held here, it is 64 - (50 - 10) = 24 MB.
        const size_t room = m_budget - (m_inMemory - held);
        if (end > room)
            return false;
        // Growing by less than doubling would copy the file again on almost
        // every write: what doubling cannot have, the rest of the budget gives.
        const size_t capacity = held <= room / 2 ? std::max(end, 2 * held) : room;
        // A 32-bit address space can lack the block even within the budget:
        // then the file goes to disk like one past it.
        try {
            bytes.reserve(capacity);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The capacity is read back, since reserve may give more than was asked for.
        m_inMemory += bytes.capacity() - held;
    }
    // Bytes between the old end and a position beyond it become zero, so a write after a far seek
    // leaves no undefined gap.
    bytes.resize(end);
    return true;
}

UINT CompressorFiles::Write(INT_PTR handle, const void* buffer, UINT size) {
    OpenFile* file = Find(handle);
    if (file == nullptr)
        return kFailed;
    if (!file->disk) {
        std::vector<char>* bytes = MemoryOf(*file);
        if (bytes == nullptr || size > SIZE_MAX - file->position)
            return kFailed;
        if (Grow(*bytes, file->position + size)) {
            std::memcpy(bytes->data() + file->position, buffer, size);
            file->position += size;
            return size;
        }
        // MoveToDisk changes the entries of m_open in place, so `file` stays valid and now has a
        // disk handle at the right position for the write below.
        if (!MoveToDisk(file->memoryName))
            return kFailed;
    }
    return WriteFdiFile(Raw(file->disk), const_cast<void*>(buffer), size);
}

long CompressorFiles::Seek(INT_PTR handle, long distance, int origin) {
    OpenFile* file = Find(handle);
    // A limited source cannot seek, because `left` counts only the bytes read and would no longer
    // match the position.
    if (file == nullptr || file->limited)
        return -1;
    if (file->disk)
        return SeekFdiFile(Raw(file->disk), distance, origin);
    const std::vector<char>* bytes = MemoryOf(*file);
    if (bytes == nullptr)
        return -1;
    long long base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<long long>(file->position);
    else if (origin == SEEK_END)
        base = static_cast<long long>(bytes->size());
    else if (origin != SEEK_SET)
        return -1;
    // Added in 64 bits, so the sum cannot overflow a 32-bit long before its range is checked. A
    // position past the end is allowed.
    const long long position = base + distance;
    if (position < 0 || position > LONG_MAX)
        return -1;
    file->position = static_cast<size_t>(position);
    return static_cast<long>(position);
}

bool CompressorFiles::Close(INT_PTR handle) {
    // Only the handle goes; a buffer in memory stays under its name until Delete or TakeWhole
    // removes it.
    return m_open.erase(handle) != 0;
}

bool CompressorFiles::Delete(const std::string& path) {
    const auto found = m_memory.find(path);
    if (found != m_memory.end()) {
        m_inMemory -= found->second.capacity();
        m_memory.erase(found);
        return true;
    }
    // Once the name is off this list, a registered scratch file created again under it starts in
    // memory.
    m_onDisk.erase(path);
    return DeleteFileA(path.c_str()) != FALSE;
}

bool CompressorFiles::TakeWhole(const std::string& path, std::vector<char>* bytes) {
    const auto found = m_memory.find(path);
    if (found != m_memory.end()) {
        // Must come before the move, which takes the capacity away with the bytes.
        m_inMemory -= found->second.capacity();
        *bytes = std::move(found->second);
        m_memory.erase(found);
        return true;
    }
    if (m_onDisk.count(path) == 0)
        return false;
    const CHandle disk = OpenOnDisk(path, _O_RDONLY, 0);
    LARGE_INTEGER size;
    // The bound keeps the size within what a single read with a UINT count can ask for.
    if (!disk || !GetFileSizeEx(disk.Get(), &size) || size.QuadPart > 0x7FFFFFFF)
        return false;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    return bytes->empty() ||
           ReadFdiFile(Raw(disk), bytes->data(), static_cast<UINT>(bytes->size())) == bytes->size();
}

// Writes the file's bytes under its name and moves every handle of it there,
// each at its own position.
bool CompressorFiles::MoveToDisk(const std::string& name) {
    const auto found = m_memory.find(name);
    if (found == m_memory.end())
        return false;
    {
        const CHandle disk = OpenOnDisk(name, _O_CREAT | _O_TRUNC | _O_RDWR, _S_IREAD | _S_IWRITE);
        // Listed before the write is checked, so the destructor also deletes a file that was only
        // partly written. The enclosing block closes this handle before the name is opened again
        // below.
        m_onDisk.insert(name);
        std::vector<char>& bytes = found->second;
        if (!disk || (!bytes.empty() && WriteFdiFile(Raw(disk), bytes.data(),
                                                     static_cast<UINT>(bytes.size())) == kFailed))
            return false;
    }
    m_inMemory -= found->second.capacity();
    m_memory.erase(found);
    for (auto& [handle, file] : m_open) {
        if (file.disk || file.memoryName != name)
            continue;
        // Opened without _O_TRUNC, which would wipe the bytes just written.
        file.disk = OpenOnDisk(name, _O_RDWR, 0);
        if (!file.disk ||
            SeekFdiFile(Raw(file.disk), static_cast<long>(file.position), SEEK_SET) == -1)
            return false;
    }
    return true;
}
