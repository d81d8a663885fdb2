/*
 * Reads the conflict list from disk and reports, as test results, the entries that break its
 * rules. Rules and NoEntryUndoesAnInstall gather their findings as lines of text, and Verdict
 * turns that text into success or one failure that names them all. Destinations are compared in
 * the form Canonical gives, on both sides, so spelling and letter case do not hide a match. The
 * disk is read anew on each call, so a verdict holds for that moment only.
 */
#include "tests/support/ConflictListCheck.h"

#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace testing_support {

namespace {

// The full, case-folded form of a path, with "." and ".." resolved, so that a
// destination such as "<install>\..\elsewhere" is not taken for one inside.
std::string Canonical(const std::string& path) {
    // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too small. In
    // both cases the path is used as given, only upper-cased.
    char full[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    std::string result = length > 0 && length < sizeof(full) ? std::string(full, length) : path;
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 127 can become.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// Strictly below `outer` (which ends with a backslash), both canonical.
bool IsBelow(const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

std::string ConflictListPath() {
    return ProductDataFolder(false) + "config\\fileconflict.conf";
}

} // namespace

std::vector<ListedConflict> ReadConflictList() {
    const std::string listPath = ConflictListPath();
    // Opening the list for reading would create it.
    if (!FileExists(listPath))
        return {};
    // A save stopped while it wrote the list over in place left its whole
    // document pending, which the updater's next start takes as the list.
    // Reading it here leaves that to the updater.
    const std::string pending = ox_inifile::pending_path_for(listPath);
    ox_inifile file((FileExists(pending) ? pending : listPath).c_str(), true);
    ox_ini_configure list(&file);
    std::vector<std::string> sections;
    list.get_sections(sections);
    std::vector<ListedConflict> conflicts;
    for (const std::string& section : sections)
        conflicts.push_back(
            {section, list.get((section + "/src").c_str()), list.get((section + "/dst").c_str())});
    return conflicts;
}

namespace {

// What the rules ask of one src. Lists of earlier runs may name one source many
// times: each is looked at once.
struct SourceFacts {
    bool inside = false;
    bool exists = false;
    std::string content; // only when the carried content is known
};

// Returns one line for each broken rule, or an empty text when the list is sound. Without carried
// content only the places and the existence of files are checked.
std::string Rules(const std::string& installFolder, const CarriedContent* carried) {
    // The name is appended directly, so the install folder must come with its closing backslash;
    // IsBelow relies on that backslash as well.
    const std::string updateFolder = Canonical(installFolder + "update\\");
    const std::vector<std::string> productFolders = {Canonical(installFolder),
                                                     Canonical(ProductDataFolder(true)),
                                                     Canonical(ProductDataFolder(false))};
    std::map<std::string, std::string> carriedByKey;
    if (carried != nullptr) {
        for (const auto& [dst, content] : *carried)
            carriedByKey[Canonical(dst)] = content;
    }
    const std::vector<ListedConflict> entries = ReadConflictList();
    std::map<std::string, SourceFacts> sources;
    std::string faults;
    const std::string bytes = ReadFileOr(ConflictListPath(), "");
    if (entries.empty() && !bytes.empty())
        faults += "  no entry can be read from its " + std::to_string(bytes.size()) + " bytes\n";
    for (const auto& [section, src, dst] : entries) {
        // The checks below need both paths, so an incomplete entry gets this one fault and no
        // more.
        if (src.empty() || dst.empty()) {
            faults += "  an entry without its src or dst: src=" + src + " dst=" + dst + "\n";
            continue;
        }
        // Keyed by the src as written. Only the facts are kept, not the faults, so a bad src named
        // by three entries is reported three times.
        auto source = sources.find(src);
        if (source == sources.end()) {
            SourceFacts facts{IsBelow(Canonical(src), updateFolder), FileExists(src), {}};
            if (carried != nullptr)
                facts.content = ReadFileOr(src);
            source = sources.emplace(src, std::move(facts)).first;
        }
        // A src outside the update folder is reported for that alone, whether or not the file
        // exists.
        if (!source->second.inside)
            faults += "  src outside the update folder: " + src + "\n";
        else if (!source->second.exists)
            faults += "  src is no file: " + src + "\n";
        const std::string dstKey = Canonical(dst);
        // Lying below one of the three folders is enough. The dst need not exist.
        if (std::none_of(productFolders.begin(), productFolders.end(),
                         [&](const std::string& folder) { return IsBelow(dstKey, folder); }))
            faults += "  dst outside the product's folders: " + dst + "\n";
        if (carried == nullptr)
            continue;
        const auto expected = carriedByKey.find(dstKey);
        if (expected == carriedByKey.end())
            faults += "  dst that no package carried anything for: " + dst + "\n";
        else if (source->second.content != expected->second)
            faults += "  src " + src + " holds " + std::to_string(source->second.content.size()) +
                      " bytes, not what its package carried for " + dst + "\n";
    }
    return faults;
}

::testing::AssertionResult Verdict(const std::string& faults) {
    // An empty text is the only sign of success, so each check must add something for every fault
    // it finds.
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the conflict list " << ConflictListPath() << " breaks its rules:\n"
           << faults;
}

} // namespace

::testing::AssertionResult ConflictListIsSound(const std::string& installFolder) {
    return Verdict(Rules(installFolder, nullptr));
}

::testing::AssertionResult ConflictListIsSound(const std::string& installFolder,
                                               const CarriedContent& carried) {
    return Verdict(Rules(installFolder, &carried));
}

::testing::AssertionResult NoEntryUndoesAnInstall(const CarriedContent& installed) {
    // Only entries whose dst still holds the installed content matter. If an update put B there,
    // an entry whose src holds A is a fault and one whose src holds B is harmless. If the dst has
    // since become C, the entry is passed over, as there is no installed content left to lose.
    std::map<std::string, std::string> installedByKey;
    for (const auto& [dst, content] : installed)
        installedByKey[Canonical(dst)] = content;
    std::string faults;
    for (const auto& [section, src, dst] : ReadConflictList()) {
        const auto newer = installedByKey.find(Canonical(dst));
        if (newer == installedByKey.end() || ReadFileOr(dst, "") != newer->second)
            continue;
        if (ReadFileOr(src, "") != newer->second)
            faults += "  [" + section + "] would put " + src + " back over the newer " + dst + "\n";
    }
    return Verdict(faults);
}

} // namespace testing_support
