/*
 * Compares what the run log claims with the files on the disk and with the conflict list. Each
 * package line is split into an outcome word and its detail, which NamedIn turns into installed
 * and conflicting paths; one check then looks for the packages' contents at those paths, the other
 * uses them to decide whether an earlier conflict entry was rightly replaced. Both read the log,
 * the list and the files as they are at the call, so they belong after the end of the run. An
 * empty result means that no difference was found.
 */
#include "tests/generated/LoggedPromises.h"

#include "tests/generated/RunLogLines.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <set>

using namespace testing_support;

namespace generated {

namespace {

// The text of the log's form back: backslashes were doubled, control bytes
// written as \xNN, all in UTF-8.
std::wstring FromLogForm(const std::string& logged) {
    std::string utf8;
    for (size_t i = 0; i < logged.size(); ++i) {
        // Both backslashes of a pair are consumed together, so that an x after them stays plain
        // text: a logged C:\\x41 gives C:\x41 and not C:\A.
        if (logged[i] == '\\' && i + 1 < logged.size() && logged[i + 1] == '\\') {
            utf8 += '\\';
            ++i;
        } else if (logged[i] == '\\' && i + 3 < logged.size() && logged[i + 1] == 'x') {
            // The two hex digits make one byte, so \x09 becomes a tab; the step of 3 and the
            // loop's own step pass all four characters.
            utf8 += static_cast<char>(std::stoi(logged.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            utf8 += logged[i];
        }
    }
    // The first call only measures. With an explicit length no terminating null is counted, and
    // for empty text both calls give 0, which leaves an empty string.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], size);
    return wide;
}

// The result is never empty: text without the separator comes back as one part, and empty text as
// one empty part, which callers have to expect.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Each line is cut to start at "package [", so whatever the log writes before it does not disturb
// the comparison of prefixes.
std::vector<std::string> PackageLines(const std::string& logPath) {
    std::vector<std::string> lines;
    for (const std::string& line : LinesOf(ReadFileOr(logPath, ""))) {
        const size_t at = line.find("package [");
        if (at != std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

// Several package files may match one version; the contents of all their members are gathered,
// without regard to which member belongs at which destination.
std::set<std::string> CarriedBy(const GeneratedCase& generated, const std::wstring& version) {
    std::set<std::string> contents;
    for (const PackageFile& file : generated.packageFiles)
        if (Key(file.version) == Key(version))
            for (const PlannedMember& member : file.members)
                contents.insert(member.content);
    return contents;
}

// Gives the first entry for the destination, or null. The pointer leads into the caller's list and
// is valid only as long as that list is unchanged.
const ListedConflict* ListedFor(const std::vector<ListedConflict>& list, const std::wstring& dst) {
    for (const ListedConflict& entry : list)
        if (Key(Wide(entry.dst)) == Key(dst))
            return &entry;
    return nullptr;
}

// An unreadable file yields a marker instead of an error, so that it simply fails to match the
// expected contents.
std::string ContentOf(const std::wstring& path) {
    std::string content;
    return ReadWholeFile(path, &content) ? content : "<missing>";
}

// Every entry for the destination is tried, not just the first, and the source is judged by the
// bytes it holds now, not by its name.
bool AnyEntryPromises(const std::vector<ListedConflict>& list, const std::wstring& dst,
                      const std::set<std::string>& carried) {
    for (const ListedConflict& entry : list)
        if (Key(Wide(entry.dst)) == Key(dst) && carried.count(ContentOf(Wide(entry.src))) != 0)
            return true;
    return false;
}

// The files that a package's line says were put in place, and those it says
// are conflicts.
struct NamedDestinations {
    std::vector<std::wstring> installed;
    std::vector<std::wstring> conflicts;
};

// Splitting removes "named copy " from all parts but the first, which is why it is stripped again
// here. The escapes are undone only after the split, path by path.
void AddInstalled(const std::string& text, std::vector<std::wstring>* paths) {
    const std::string first = "named copy ";
    for (std::string part : Split(text, ", named copy ")) {
        if (part.compare(0, first.size(), first) == 0)
            part = part.substr(first.size());
        if (part != "nothing to place" && !part.empty())
            paths->push_back(FromLogForm(part));
    }
}

// An "installed" line names what it placed; a "conflict" line its conflicts,
// and a "failed" one those after "conflict "; either of the two then names
// what the package still placed after "; installed ".
NamedDestinations NamedIn(const std::string& word, const std::string& detail) {
    NamedDestinations named;
    if (word == "installed") {
        AddInstalled(detail, &named.installed);
        return named;
    }
    // Any other outcome word claims no file, so both lists stay empty and nothing is checked for
    // that line.
    if (word != "conflict" && word != "failed")
        return named;
    const std::string installed = "installed ";
    const std::string conflict = "conflict ";
    bool inConflicts = word == "conflict";
    // For "failed" with the detail "error 5; conflict C:\\a: error 32; C:\\b; installed C:\\c",
    // the first part is passed over, C:\a and C:\b become conflicts, and C:\c is installed.
    for (std::string part : Split(detail, "; ")) {
        if (part.compare(0, installed.size(), installed) == 0) {
            AddInstalled(part.substr(installed.size()), &named.installed);
            inConflicts = false;
            continue;
        }
        if (word == "failed" && part.compare(0, conflict.size(), conflict) == 0) {
            part = part.substr(conflict.size());
            inConflicts = true;
        }
        // Only the last ": error " is cut off; a part without one is kept whole, because rfind
        // then gives npos.
        if (inConflicts)
            named.conflicts.push_back(FromLogForm(part.substr(0, part.rfind(": error "))));
    }
    return named;
}

} // namespace

// Log lines and expected packages are paired by position, and the pairing stops at the shorter of
// the two. With conflictsListed false only the installed files are checked, for runs whose list
// cannot be relied on to hold the conflicts.
std::vector<std::string> LoggedOutcomeDifferences(const GeneratedCase& generated,
                                                  const Expectation& expectation,
                                                  const std::string& logPath,
                                                  bool conflictsListed) {
    std::vector<std::string> differences;
    const std::vector<std::string> lines = PackageLines(logPath);
    const std::vector<ListedConflict> list = ReadConflictList();
    for (size_t i = 0; i < lines.size() && i < expectation.packages.size(); ++i) {
        const ExpectedPackage& package = expectation.packages[i];
        const std::string prefix = "package [" + LogForm(package.section) + "] type " +
                                   std::to_string(package.type) + " version " +
                                   LogForm(package.version) + ": ";
        if (lines[i].compare(0, prefix.size(), prefix) != 0)
            continue; // the run log check reports it
        const std::string rest = lines[i].substr(prefix.size());
        const size_t space = rest.find(' ');
        const std::string word = rest.substr(0, space);
        const std::string detail = space == std::string::npos ? "" : rest.substr(space + 1);
        // A later package may place its own content on the same file.
        std::set<std::string> carried;
        // The files are read after the whole run, so contents of this and later packages count,
        // but not those of earlier ones. If package 0 places A and package 2 then places C on the
        // same file, C satisfies both lines, while a remaining A fails the line of package 2.
        for (size_t later = i; later < expectation.packages.size(); ++later) {
            const std::set<std::string> its =
                CarriedBy(generated, expectation.packages[later].version);
            carried.insert(its.begin(), its.end());
        }
        const NamedDestinations named = NamedIn(word, detail);
        for (const std::wstring& path : named.installed)
            if (carried.count(ContentOf(path)) == 0)
                differences.push_back(lines[i] + ": " + Utf8(path) +
                                      " does not hold what the package carried");
        for (const std::wstring& path : named.conflicts)
            if (conflictsListed && !AnyEntryPromises(list, path, carried))
                differences.push_back(lines[i] + ": no entry of the list for " + Utf8(path) +
                                      " whose source holds what the package carried");
    }
    return differences;
}

std::vector<std::string> EarlierPromiseDifferences(const GeneratedCase& generated,
                                                   const Roots& roots, const Tree& start,
                                                   const std::string& logPath) {
    std::vector<std::string> differences;
    // Collects every destination that a package line names, installed or in conflict: either
    // outcome is a valid reason for an earlier entry to be gone.
    std::set<std::wstring> superseding;
    for (const std::string& line : PackageLines(logPath)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string rest = line.substr(colon + 2);
        const size_t space = rest.find(' ');
        if (space == std::string::npos)
            continue;
        const NamedDestinations named = NamedIn(rest.substr(0, space), rest.substr(space + 1));
        for (const auto* paths : {&named.installed, &named.conflicts})
            for (const std::wstring& path : *paths)
                superseding.insert(Key(path));
    }
    const std::vector<ListedConflict> list = ReadConflictList();
    for (const EarlierConflict& earlier : generated.earlierConflicts) {
        const std::wstring dst = roots.Of(earlier.dstArea) + earlier.dstPath;
        const std::wstring src = roots.Update() + earlier.srcName;
        const ListedConflict* entry = ListedFor(list, dst);
        if (entry == nullptr) {
            if (superseding.count(Key(dst)) == 0)
                differences.push_back("the earlier entry [" + earlier.section + "] for " +
                                      Utf8(dst) + " is gone, and nothing of this run replaced it");
            continue;
        }
        // The bytes are compared only if the entry still names the same source and that file
        // existed at the start; an entry with another source is a new promise. A source that has
        // vanished since then reads as the missing marker and is reported as well.
        const auto old = start.find(Key(src));
        if (Key(Wide(entry->src)) == Key(src) && old != start.end() &&
            ContentOf(src) != old->second.content)
            differences.push_back("the source of the earlier entry for " + Utf8(dst) +
                                  " no longer holds what it held");
    }
    return differences;
}

} // namespace generated
