/*
 * Gives tests a small drive, F:, that they can run out of space at will. FaultDrive empties it at
 * both ends of its life, and LeaveFree sizes a filler file so that an exact amount stays free.
 * FillWhenSeen waits on its own thread for a file to appear and then uses up the rest with a
 * second filler, so space runs out in the middle of an operation.
 */
#include "tests/faults/FaultDrive.h"

#include "platform/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <vector>

namespace fault_testing {

namespace {

const char kRoot[] = "F:\\";
const char kFiller[] = "F:\\filler.bin";
const char kLateFiller[] = "F:\\filler-late.bin";
// The scripts mount 16 MiB; a drive far larger is some other drive, where a
// test cannot run out of space.
const unsigned long long kLargestFaultDrive = 64ULL << 20;
const unsigned long long kUnit = 4096;

void RemoveEverything() {
    for (const std::string& name : testing_support::ListFolder(kRoot)) {
        const std::string path = kRoot + name;
        // A read-only file can't be deleted until the attribute is cleared. DeleteFileA also fails
        // on a folder, which then goes to RemoveTree.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str()))
            testing_support::RemoveTree(path);
    }
}

unsigned long long FreeBytes() {
    ULARGE_INTEGER free = {};
    if (!GetDiskFreeSpaceExA(kRoot, &free, nullptr, nullptr))
        return 0;
    return free.QuadPart;
}

} // namespace

FaultDrive::FaultDrive() {
    RemoveEverything();
}

FaultDrive::~FaultDrive() {
    RemoveEverything();
}

::testing::AssertionResult FaultDrive::Present() {
    // The constructor deletes everything on F: without asking, so this check belongs before it.
    ULARGE_INTEGER total = {};
    if (!GetDiskFreeSpaceExA(kRoot, nullptr, &total, nullptr))
        return ::testing::AssertionFailure()
               << "no fault drive F:\\: scripts/test.sh and scripts/test-some.sh mount it, as root";
    if (total.QuadPart > kLargestFaultDrive)
        return ::testing::AssertionFailure()
               << "F:\\ holds " << total.QuadPart << " bytes: not the small fault drive";
    return ::testing::AssertionSuccess();
}

std::string FaultDrive::Folder(const std::string& name) const {
    const std::string folder = kRoot + name;
    testing_support::MakeFolders(folder);
    return folder + "\\";
}

unsigned long long FaultDrive::Free() const {
    return FreeBytes();
}

bool FaultDrive::LeaveFree(unsigned long long bytes) {
    // Space is given out in units of 4096 bytes, so the request is rounded up: 5000 becomes 8192,
    // and 0 stays 0.
    const unsigned long long wanted = (bytes + kUnit - 1) / kUnit * kUnit;
    // The old filler goes first, so a later call can ask for more space as well as less.
    DeleteFileA(kFiller);
    const unsigned long long free = FreeBytes();
    if (free < wanted)
        return false;
    if (free > wanted && !WriteFiller(free - wanted))
        return false;
    // The file system may take space of its own for the filler, so the result is measured again
    // and not assumed.
    return FreeBytes() == wanted;
}

void FaultDrive::RemoveFiller() {
    DeleteFileA(kFiller);
    DeleteFileA(kLateFiller);
}

bool FaultDrive::WriteFiller(unsigned long long bytes) {
    const CHandle file(CreateFileA(kFiller, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    const std::vector<char> block(1 << 20, 'f');
    bool whole = true;
    while (bytes > 0 && whole) {
        // Full blocks of 1 MiB are written until less than one remains, and the last write is cut
        // to what is left.
        const DWORD size = static_cast<DWORD>(bytes < block.size() ? bytes : block.size());
        DWORD written = 0;
        whole = ::WriteFile(file.Get(), block.data(), size, &written, nullptr) && written == size;
        bytes -= written;
    }
    return whole;
}

// The thread starts inside the initialiser list, so every member that Watch uses must be declared
// before m_watcher.
FillWhenSeen::FillWhenSeen(std::string trigger)
    : m_trigger(std::move(trigger)), m_watcher([this] { Watch(); }) {}

FillWhenSeen::~FillWhenSeen() {
    Stop();
}

bool FillWhenSeen::Stop() {
    m_stop = true;
    // A thread can be joined only once, and the destructor calls Stop again after a test has. The
    // result is read after the join, when the thread can no longer change it.
    if (m_watcher.joinable())
        m_watcher.join();
    return m_filled;
}

void FillWhenSeen::Watch() {
    // Polls without a pause, so that the drive fills as soon as possible after the trigger
    // appears.
    while (!m_stop) {
        if (GetFileAttributesA(m_trigger.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        // A second filler beside the test's own: the drive is full once a write
        // of a single byte no longer fits.
        const CHandle file(CreateFileA(kLateFiller, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return;
        const std::vector<char> block(1 << 16, 'l');
        // Each size is written until it no longer fits, then halved: 65536, 32768 and so on down
        // to 1. Halving 1 gives 0 and ends the loop. Setting written to size lets the inner loop
        // start.
        for (DWORD size = static_cast<DWORD>(block.size()); size > 0; size /= 2) {
            DWORD written = size;
            while (written == size &&
                   ::WriteFile(file.Get(), block.data(), size, &written, nullptr)) {
            }
        }
        m_filled = FreeBytes() == 0;
        return;
    }
}

std::string RandomContent(size_t size, std::uint32_t seed) {
    std::string content(size, '\0');
    // A state of zero would stay zero through every shift, so the lowest bit is set. Seeds 4 and 5
    // therefore give the same content. The same seed and size always repeat the same bytes.
    std::uint32_t state = seed | 1U;
    for (char& c : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return content;
}

} // namespace fault_testing
