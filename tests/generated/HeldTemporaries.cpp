/*
 * Plants leftover temporary files in a generated case, writes the journal that records them, and
 * corrects the expected tree for what the updater should do with them. The generator fills the
 * case's two journalled lists along with its files; the other two functions only read them, so the
 * disk, the journal and the expectation describe the same leftovers. In the journal "+" marks a
 * temporary file and "#" a superseded source. The expectation passed in must already be worked
 * out, since it is edited in place.
 */
#include "tests/generated/HeldTemporaries.h"

#include "tests/generated/CaseRandom.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace generated {

namespace {

const wchar_t kTemporaryName[] = L"~stowlark.tmp";

// The trailing backslash stays, so that a file name can be appended as it is; a path without a
// backslash gives an empty folder, which puts the temporary file at the root of its area.
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring JournalPath(const Roots& roots) {
    return roots.UserConfig() + L"stowlark.journal";
}

} // namespace

GeneratedCase GenerateWithHeldTemporaries(std::uint64_t seed) {
    GeneratedCase generated = Generate(seed);
    CaseRandom random(seed ^ 0x68656C6474656D70ULL);
    std::set<std::wstring> taken;
    std::vector<PlannedFile> folders;
    for (const PlannedFile& file : generated.files) {
        // The area is part of the key, because the same relative path in two areas means two
        // different files.
        taken.insert(std::to_wstring(static_cast<int>(file.area)) + L":" + Key(file.path));
        if (file.area != Area::Update)
            folders.push_back({file.area, FolderOf(file.path) + kTemporaryName});
    }
    const size_t wanted = 1 + static_cast<size_t>(random.Below(2));
    // A draw is wasted when the temporary name in its folder is already taken, by the case itself
    // or by an earlier draw, so the tries are capped; a case with few folders may end with fewer
    // leftovers than wanted.
    for (size_t tries = 0; tries < 20 && generated.journalled.size() < wanted; ++tries) {
        PlannedFile leftover = random.Pick(folders);
        if (!taken
                 .insert(std::to_wstring(static_cast<int>(leftover.area)) + L":" +
                         Key(leftover.path))
                 .second)
            continue;
        leftover.content = "copy cut short " + random.Bytes(1 + random.Below(300));
        // Neither hold shares deletion. A second leftover may stay unheld, and is then one that
        // the run must delete.
        if (generated.journalled.empty() || random.Chance(50))
            leftover.hold = random.Chance(50) ? Hold::NoSharing : Hold::ShareRead;
        generated.journalled.push_back({leftover.area, leftover.path});
        generated.files.push_back(leftover);
    }
    // This source is still named by an earlier conflict entry, so recording it as superseded must
    // not cost the file: it tests that the list outranks the journal.
    if (!generated.earlierConflicts.empty() && random.Chance(50))
        generated.journalledSuperseded.push_back(random.Pick(generated.earlierConflicts).srcName);
    if (random.Chance(50)) {
        // A name that no member of a generated cabinet takes.
        PlannedFile unlisted{Area::Update, L"superseded source.old",
                             "an older version " + random.Bytes(1 + random.Below(200))};
        if (random.Chance(30))
            unlisted.attributes = FILE_ATTRIBUTE_READONLY;
        generated.journalledSuperseded.push_back(unlisted.path);
        generated.files.push_back(unlisted);
    }
    return generated;
}

bool WriteEarlierJournal(const GeneratedCase& generated, const Roots& roots) {
    std::string lines;
    for (const auto& [area, path] : generated.journalled)
        lines += "+" + Narrow(roots.Of(area) + path) + "\r\n";
    for (const std::wstring& name : generated.journalledSuperseded)
        lines += "#" + Narrow(roots.Update() + name) + "\r\n";
    // Binary mode keeps each "\r\n" as written; text mode would turn it into "\r\r\n". The flush
    // comes before the result is taken, so that a failed write is reported.
    std::ofstream journal(Narrow(JournalPath(roots)), std::ios::binary);
    journal << lines;
    return static_cast<bool>(journal.flush());
}

void ExpectRecordedTemporaries(const GeneratedCase& generated, const Roots& roots,
                               Expectation* expectation) {
    std::map<std::wstring, std::string> kept; // by key, as the journal orders them
    for (const auto& [area, path] : generated.journalled) {
        const std::wstring full = roots.Of(area) + path;
        const auto planted = std::find_if(
            generated.files.begin(), generated.files.end(),
            [&](const PlannedFile& file) { return file.area == area && file.path == path; });
        if (planted != generated.files.end() && planted->hold != Hold::NotHeld)
            kept.emplace(Key(full), "+" + Narrow(full) + "\r\n");
        else
            expectation->tree.erase(Key(full));
    }
    // Only a file that no entry names is the program's own to delete.
    for (const std::wstring& name : generated.journalledSuperseded) {
        const bool listed = std::any_of(
            generated.earlierConflicts.begin(), generated.earlierConflicts.end(),
            [&](const EarlierConflict& entry) { return Key(entry.srcName) == Key(name); });
        if (!listed)
            expectation->tree.erase(Key(roots.Update() + name));
    }
    const std::wstring journal = JournalPath(roots);
    // Superseded sources do not keep the journal alive: without a held temporary file it is
    // expected to be gone, even if "#" lines were written.
    if (kept.empty()) {
        expectation->tree.erase(Key(journal));
        return;
    }
    // The node is created if the tree has none, and its text is rebuilt from the held files alone,
    // dropping the lines of everything deleted.
    Node& node = expectation->tree[Key(journal)];
    node.path = journal;
    node.touched = true;
    node.content.clear();
    for (const auto& [key, line] : kept)
        node.content += line;
}

} // namespace generated
