#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Unpacks every member of one cabinet file through the system cabinet library,
// restoring each member's date, time and attribute bits. Paths are ANSI texts.
// One object serves one extraction at a time; it keeps what the last extraction
// did so that its caller can ask.
class CCabinet {
public:
    virtual ~CCabinet() = default;

    // Extracts the cabinet open as `cabinet` (with read access, as
    // CPackageFile opens it): the cabinet library reads it through that handle
    // only, never by its path, which names the cabinet in texts and gives the
    // default destination. An invalid handle fails as "cabinet not found", or
    // as "not a cabinet" when something lies at the path.
    // Each member goes to `destination` immediately followed by its stored name,
    // so a destination folder ends with a backslash; a null destination is the
    // cabinet's own folder. True when every member was extracted whole. Before
    // anything is written, the destination's drive must have room for all the
    // members by the cabinet's file table ("not enough space on the drive of
    // ..."); a write cut short, or a member whose file ends up with another size
    // than its table gives, fails the extraction, and that member's file is
    // deleted, so no member is ever kept partial. Member names
    // that are no relative path by IsRelativePath (absolute, with a drive or a
    // colon, a device name, a component ending in a dot or a blank) or that
    // resolve outside the destination's folder, and cabinets that continue a
    // set, fail the extraction; members written before a failure stay.
    bool Extract(HANDLE cabinet, const std::string& cabinetPath, const char* destination);
    // Opens the cabinet at `cabinetPath` once, as CPackageFile does, and
    // extracts it through that handle.
    bool Extract(const char* cabinetPath, const char* destination);

    // Asked before a member is written over a file that already lies at its
    // path, with that path: it returns the path that the member is written to,
    // that path itself to write over the file or another one to leave the file
    // as it is, and an empty text refuses the member, failing the extraction.
    // The caller may make the file writable meanwhile.
    using OverwriteGuard = std::function<std::string(const std::string& path)>;
    void SetOverwriteGuard(OverwriteGuard guard) { m_overwriteGuard = std::move(guard); }

    // What one extraction did, kept until the next one starts.
    struct Record {
        // The first path element of every member written, in byte order: the
        // entries created or replaced directly in the destination.
        std::set<std::string> writtenEntries;
        // Those of them that an entry of exactly that name (its long name, byte
        // for byte; names beginning with a dot aside) held before the extraction
        // began: what a listing of the folder taken before it would have shown.
        std::set<std::string> earlierEntries;
        std::vector<std::string> libraryOpens;
        std::vector<std::string> memberOpens;
        std::vector<std::string> writtenFiles;
        // The member paths that the guard sent elsewhere, with where.
        std::map<std::string, std::string> writtenAs;
    };

    const std::set<std::string>& WrittenEntries() const { return m_record.writtenEntries; }
    const std::set<std::string>& EarlierEntries() const { return m_record.earlierEntries; }
    // Every file that the cabinet library asked to open during the last
    // extraction. Only the cabinet's own path is served, through its handle.
    const std::vector<std::string>& LibraryOpens() const { return m_record.libraryOpens; }
    // Why the last extraction failed, for a person to read: the cabinet library's
    // error code with its meaning, or the member name that was refused. Empty
    // after a good extraction.
    const std::string& FailureText() const { return m_failure; }
    // Whether the last extraction failed for its destination, not for the
    // cabinet: no room there, a member's file that could not be created, or a
    // write that failed or was cut short.
    bool FailedAtDestination() const { return m_failedAtDestination; }
    // The output path of every member that the last extraction opened or tried
    // to open, in order: a refused member name never gets here.
    const std::vector<std::string>& MemberOpens() const { return m_record.memberOpens; }
    // The file that the member of path `memberPath` (the destination followed by
    // its stored name) was written to: that path, unless the guard chose
    // another.
    std::string WrittenPathOf(const std::string& memberPath) const;
    // The output path of every member that the last extraction created or
    // overwrote, in order.
    const std::vector<std::string>& WrittenFiles() const { return m_record.writtenFiles; }

private:
    Record m_record;
    std::string m_failure;
    bool m_failedAtDestination = false;
    OverwriteGuard m_overwriteGuard;
};

// Creates every missing folder of `path` (backslash separated; a drive root is
// never created). True when all of them exist afterwards.
bool CreatePathFolders(const char* path);
