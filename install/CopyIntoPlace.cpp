#include "install/CopyIntoPlace.h"

#include "install/TemporaryJournal.h"
#include "platform/FileSize.h"
#include "platform/FreeSpace.h"
#include "platform/OwnFiles.h"
#include "platform/StepClock.h"
#include "platform/PathNames.h"
#include "platform/SameBytes.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr char kTemporaryStem[] = "~stowlark";
constexpr char kTemporaryExtension[] = ".tmp";
// The temporary names tried beside one target: a bound, so that names left by
// other programs make the copy fail rather than the search go on for ever; a
// run itself never leaves more than one beside a target.
constexpr int kTemporaryNames = 1000;

constexpr DWORD kRefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

bool IsSharingRefusal(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// A program that opens each new file for a moment (a virus scanner, an indexer)
// refuses the flush's open or the rename with a sharing violation (Wine
// reports a refused rename as access denied); such a refusal is tried again for
// a bounded time before it counts.
constexpr DWORD kSharingRetryMs = 250;
constexpr DWORD kSharingRetryStepMs = 25;

template <typename Step> DWORD RetriedOnSharing(Step step) {
    DWORD error = step();
    for (DWORD waited = 0; IsSharingRefusal(error) && waited < kSharingRetryMs;
         waited += kSharingRetryStepMs) {
        Sleep(kSharingRetryStepMs);
        error = step();
    }
    return error;
}

// Flushes the copy and checks that all of it was written: a full drive can cut
// a copy short while reporting success.
DWORD FlushWhole(HANDLE file, ULONGLONG expectedSize) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size))
        return GetLastError();
    if (static_cast<ULONGLONG>(size.QuadPart) != expectedSize)
        return ERROR_DISK_FULL;
    return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

// FlushFileBuffers needs a handle with write access, which a read-only copy
// refuses; the attribute is lifted for the flush and put back.
DWORD FlushToDisk(const std::string& path, ULONGLONG expectedSize) {
    const CStepTimer timer(RunStep::Flush);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return GetLastError();
    const DWORD error = RetriedOnSharing([&] {
        const CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        return file ? FlushWhole(file.Get(), expectedSize) : GetLastError();
    });
    if (readOnly && !SetFileAttributesA(path.c_str(), attributes) && error == ERROR_SUCCESS)
        return GetLastError();
    return error;
}

// A failed copy may leave its partial output under the temporary name, which
// only this copy can have created there; it is deleted, and its record stays
// while the name is not reported free.
void DeleteTemporary(const std::string& temporary, CTemporaryJournal* journal) {
    if (!NameIsFree(temporary))
        DeleteOwnFile(temporary);
    if (journal != nullptr)
        journal->ReleaseIfGone(temporary);
}

// A copy that may only create: an existing file of the name, whoever left it,
// is never replaced. The name is recorded in the journal before the copy
// creates it.
DWORD CopyToFreeTemporary(const std::string& source, const std::string& destination,
                          std::string* temporary, CTemporaryJournal* journal) {
    const CStepTimer timer(RunStep::Copy);
    for (int n = 0; n < kTemporaryNames; ++n) {
        const std::string candidate = TemporaryNameFor(destination, n);
        if (SamePath(candidate, destination) ||
            GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        // A missing folder or a refused query: no copy can be made there.
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return GetLastError();
        // A file the journal does not know is a file no later start may delete.
        if (journal != nullptr && !journal->RecordsTemporary(candidate) &&
            !journal->WillCreate(candidate))
            return ERROR_WRITE_FAULT;
        if (CopyFileA(source.c_str(), candidate.c_str(), TRUE)) {
            *temporary = candidate;
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            DeleteTemporary(candidate, journal);
            return error;
        }
        // Another program took the name since it was found free.
        if (journal != nullptr)
            journal->Forget(candidate);
    }
    return ERROR_FILE_EXISTS;
}

// A target held open by a program that shares reading and writing but not
// deletion cannot be renamed over; the plain copy writes into it in place, as
// an updater that copies over its targets always has. It truncates the target
// first, so it is made only when the drive holds the whole file besides the
// temporary copy, which goes first.
DWORD CopyOverInPlace(const std::string& source, const std::string& temporary,
                      const std::string& destination, CTemporaryJournal* journal) {
    DeleteTemporary(temporary, journal);
    if (!HasRoomFor(destination, FileSizeOf(source)))
        return ERROR_DISK_FULL;
    if (!CopyFileA(source.c_str(), destination.c_str(), FALSE))
        return GetLastError();
    // A copy over an existing file keeps that file's attributes under Wine;
    // the target must carry the member's, read-only bit and all, as after a
    // rename, or a later package would write over a file meant to refuse it.
    const DWORD attributes = GetFileAttributesA(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(destination.c_str(), attributes))
        return GetLastError();
    return ERROR_SUCCESS;
}

DWORD Rename(const std::string& temporary, const std::string& destination) {
    const CStepTimer timer(RunStep::Rename);
    if (MoveFileExA(temporary.c_str(), destination.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    return GetLastError();
}

DWORD FlushAndRename(const std::string& source, const std::string& temporary,
                     const std::string& destination, CTemporaryJournal* journal) {
    if (const DWORD error = FlushToDisk(temporary, FileSizeOf(source)))
        return error;
    const DWORD error = RetriedOnSharing([&] { return Rename(temporary, destination); });
    if (!IsSharingRefusal(error))
        return error;
    return CopyOverInPlace(source, temporary, destination, journal);
}

} // namespace

std::string TemporaryNameFor(const std::string& destination, int attempt) {
    const std::string number = attempt == 0 ? std::string() : std::to_string(attempt);
    return FolderWithBackslash(destination) + kTemporaryStem + number + kTemporaryExtension;
}

std::string FirstFreeTemporaryName(const std::string& destination) {
    for (int n = 0; n < kTemporaryNames; ++n) {
        const std::string candidate = TemporaryNameFor(destination, n);
        if (SamePath(candidate, destination) ||
            GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        return GetLastError() == ERROR_FILE_NOT_FOUND ? candidate : std::string();
    }
    return {};
}

bool IsTemporaryName(const std::string& name) {
    const size_t stem = sizeof(kTemporaryStem) - 1;
    const size_t extension = sizeof(kTemporaryExtension) - 1;
    if (name.size() < stem + extension || name.compare(0, stem, kTemporaryStem) != 0 ||
        name.compare(name.size() - extension, extension, kTemporaryExtension) != 0)
        return false;
    return std::all_of(name.begin() + stem, name.end() - extension,
                       [](char c) { return c >= '0' && c <= '9'; });
}

unsigned long CopyIntoPlace(const std::string& source, const std::string& destination,
                            CTemporaryJournal* journal) {
    // A copy onto an existing read-only or hidden file is refused by the system;
    // a rename would replace it, so the refusal is made here.
    // A repeated update finds such a file already holding the new content
    // when the earlier run was stopped after its copy: that counts as done.
    const DWORD attributes = GetFileAttributesA(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kRefusingAttributes) != 0)
        return FilesHoldSameBytes(source, destination) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    std::string temporary;
    if (const DWORD error = CopyToFreeTemporary(source, destination, &temporary, journal))
        return error;
    const DWORD error = FlushAndRename(source, temporary, destination, journal);
    // After a good rename the temporary name is free again; after a failure the
    // temporary file is still this copy's own.
    DeleteTemporary(temporary, journal);
    return error;
}
