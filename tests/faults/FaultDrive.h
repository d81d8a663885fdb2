#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The fault drive: a small drive of its own (F:\, a tmpfs that the test scripts
// mount for the Windows tests) that a test fills to leave a chosen free space,
// so a whole run meets a full disk where the test wants it. Tests that use it
// hold the ctest resource lock "fault_drive".
namespace fault_testing {

class FaultDrive {
public:
    // Removes whatever an earlier test left on the drive.
    FaultDrive();
    // Removes everything written to the drive.
    ~FaultDrive();
    FaultDrive(const FaultDrive&) = delete;
    FaultDrive& operator=(const FaultDrive&) = delete;

    // The drive is there and is the small drive the scripts mount; a test
    // without it must fail, not pass untested.
    static ::testing::AssertionResult Present();

    // "F:\<name>\", created.
    std::string Folder(const std::string& name) const;

    unsigned long long Free() const;
    // Grows or shrinks the filler file so that `bytes` stay free (rounded up to
    // the drive's allocation unit); false when the drive cannot be brought there.
    bool LeaveFree(unsigned long long bytes);
    // Gives the filler's space back.
    void RemoveFiller();

private:
    bool WriteFiller(unsigned long long bytes);
};

// Fills the drive to the last byte as soon as `trigger` exists: the run is
// between two steps of a copy (its old target moved aside, its new file not yet
// written), and the copy then meets a full disk.
class FillWhenSeen {
public:
    explicit FillWhenSeen(std::string trigger);
    ~FillWhenSeen();
    FillWhenSeen(const FillWhenSeen&) = delete;
    FillWhenSeen& operator=(const FillWhenSeen&) = delete;

    // Stops watching; true when the drive was filled.
    bool Stop();

private:
    void Watch();

    const std::string m_trigger;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_filled{false};
    std::thread m_watcher;
};

// Content that the cabinet compressor cannot shrink, so a cabinet takes the
// space its member does.
std::string RandomContent(size_t size, std::uint32_t seed);

} // namespace fault_testing
