#include "install/CopyIntoPlace.h"

#include "install/TemporaryJournal.h"
#include "platform/OwnFiles.h"
#include "platform/PathNames.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr char kTemporaryStem[] = "~stowlark";
constexpr char kTemporaryExtension[] = ".tmp";
constexpr int kTemporaryNames = 1000;

constexpr DWORD kRefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// FlushFileBuffers needs a handle with write access, which a read-only copy
// refuses; the attribute is lifted for the flush and put back.
DWORD FlushToDisk(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    {
        const CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !FlushFileBuffers(file.Get()))
            error = GetLastError();
    }
    if (readOnly && !SetFileAttributesA(path.c_str(), attributes) && error == ERROR_SUCCESS)
        error = GetLastError();
    return error;
}

// A copy that may only create: an existing file of the name, whoever left it,
// is never replaced.
DWORD CopyToFreeTemporary(const std::string& source, const std::string& destination,
                          std::string* temporary, CTemporaryJournal* journal) {
    for (int n = 0; n < kTemporaryNames; ++n) {
        const std::string candidate = TemporaryNameFor(destination, n);
        if (SamePath(candidate, destination))
            continue;
        if (CopyFileA(source.c_str(), candidate.c_str(), TRUE)) {
            if (journal != nullptr)
                journal->Created(candidate);
            *temporary = candidate;
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error;
    }
    return ERROR_FILE_EXISTS;
}

bool IsSharingRefusal(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// A target held open by a program that shares reading and writing but not
// deletion cannot be renamed over; the plain copy writes into it in place, as
// an updater that copies over its targets always has.
DWORD CopyOverInPlace(const std::string& temporary, const std::string& destination) {
    if (!CopyFileA(temporary.c_str(), destination.c_str(), FALSE))
        return GetLastError();
    return ERROR_SUCCESS;
}

DWORD FlushAndRename(const std::string& temporary, const std::string& destination) {
    if (const DWORD error = FlushToDisk(temporary))
        return error;
    if (MoveFileExA(temporary.c_str(), destination.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!IsSharingRefusal(error))
        return error;
    return CopyOverInPlace(temporary, destination);
}

} // namespace

std::string TemporaryNameFor(const std::string& destination, int attempt) {
    const std::string number = attempt == 0 ? std::string() : std::to_string(attempt);
    return FolderWithBackslash(destination) + kTemporaryStem + number + kTemporaryExtension;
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
    const DWORD attributes = GetFileAttributesA(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kRefusingAttributes) != 0)
        return ERROR_ACCESS_DENIED;
    std::string temporary;
    if (const DWORD error = CopyToFreeTemporary(source, destination, &temporary, journal))
        return error;
    const DWORD error = FlushAndRename(temporary, destination);
    // After a good rename the temporary name is free again; after the in-place
    // copy or a failure the temporary file is still this copy's own.
    if (GetFileAttributesA(temporary.c_str()) != INVALID_FILE_ATTRIBUTES)
        DeleteOwnFile(temporary);
    if (journal != nullptr && GetFileAttributesA(temporary.c_str()) == INVALID_FILE_ATTRIBUTES)
        journal->Released(temporary);
    return error;
}
