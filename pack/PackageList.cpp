#include "pack/PackageList.h"

#include "engine/PackageRules.h"
#include "engine/Sha256.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "pack/FileFacts.h"
#include "platform/AnsiText.h"
#include "platform/PathNames.h"

#include <cstdint>
#include <set>

namespace {

// The manifest keeps sizes as signed 32-bit numbers.
constexpr long long kLargestSize = 0x7FFFFFFF;
constexpr size_t kVersionDigits = 12;

class ProblemList {
public:
    explicit ProblemList(std::vector<std::string>* lines) : m_lines(lines) {}

    // One problem per section and key: the first says what to mend there.
    void Add(const std::string& section, const std::string& key, const std::string& text) {
        if (!m_reported.insert(section + "\n" + key).second)
            return;
        m_lines->push_back("[" + AnsiToUtf8(section) + "] " + key + ": " + text);
    }

private:
    std::vector<std::string>* m_lines;
    std::set<std::string> m_reported;
};

std::string Quoted(const std::string& ansi) {
    return "\"" + AnsiToUtf8(ansi) + "\"";
}

bool IsAbsolute(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool ParseType(const std::string& text, int16_t* type) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *type = static_cast<int16_t>(std::stoi(text));
    return IsReportedType(*type);
}

// The key that a refusal of the plan names: the rules name it themselves;
// a path that leads astray is the `path` key's, or the name's without one.
std::string RefusedKey(const std::string& refusal, const ListedPackage& package) {
    const std::string prefix = "refused manifest text: ";
    if (refusal.compare(0, prefix.size(), prefix) == 0)
        return refusal.substr(prefix.size());
    return package.rawPath.empty() ? "name" : "path";
}

void CheckSource(ListedPackage& package, const std::string& section, ProblemList& problems,
                 std::string* contentSha256) {
    package.sourceSize = SizeOfFile(package.source);
    if (package.sourceSize < 0 || !FileSha256(package.source, contentSha256)) {
        problems.Add(section, "file", "cannot read " + Quoted(package.source));
        return;
    }
    if (package.sourceSize > kLargestSize)
        problems.Add(section, "file", "larger than a manifest's size can say");
    if (package.info.type == 3 && !IsWindowsProgram(package.source))
        problems.Add(section, "file", Quoted(package.source) + " is not a Windows program");
}

// The cut that the updater makes at ".cab" must leave the name the list gives.
void CheckCabCut(const ListedPackage& package, const std::string& section, ProblemList& problems) {
    const std::string own = package.rawPath + package.rawName;
    if (CutAtCab(own) == own)
        return;
    const std::string key = CutAtCab(package.rawPath) != package.rawPath ? "path" : "name";
    problems.Add(section, key,
                 "the updater cuts the target at \".cab\" and would install " +
                     Quoted(CutAtCab(own)));
}

void CheckTexts(const ListedPackage& package, const std::string& section, ProblemList& problems) {
    if (HasDestination(package.info.type)) {
        CheckCabCut(package, section, problems);
        if (!package.rawPath.empty() && !EndsWithBackslash(package.rawPath))
            problems.Add(section, "path",
                         "must end with a backslash: the updater joins path and name as they are");
    }
    if (!package.plan.refusal.empty())
        problems.Add(section, RefusedKey(package.plan.refusal, package),
                     "the updater refuses it (" + package.plan.refusal + ")");
}

ListedPackage ReadPackage(ox_ini_configure& list, const std::string& section,
                          const std::string& listFolder, const PlanFolders& folders,
                          ProblemList& problems) {
    auto value = [&](const char* key) { return list.get((section + "/" + key).c_str()); };
    ListedPackage package;
    package.info.section = section;
    std::string file = value("file");
    for (char& c : file) {
        if (c == '/')
            c = '\\';
    }
    if (file.empty()) {
        problems.Add(section, "file", "missing");
        return package;
    }
    package.source = IsAbsolute(file) ? file : listFolder + file;
    if (!ParseType(value("type"), &package.info.type))
        problems.Add(section, "type",
                     "unknown type " + Quoted(value("type")) + " (known: 0, 1, 3, 4, 5, 6)");
    std::string contentSha256;
    CheckSource(package, section, problems, &contentSha256);

    package.rawPath = value("path");
    package.rawName = value("name").empty() ? NameAfterFolder(file) : value("name");
    package.rawDesc = value("desc");
    package.rawVersion = value("version");
    if (package.rawVersion.empty())
        package.rawVersion = section + "-" + contentSha256.substr(0, kVersionDigits);
    package.info.version = AnsiToWide(package.rawVersion);
    package.info.name = AnsiToWide(package.rawName);
    package.info.path = AnsiToWide(package.rawPath);
    package.info.desc = AnsiToWide(package.rawDesc);
    if (HasDestination(package.info.type))
        package.member = NameAfterFolder(package.rawPath + package.rawName);
    package.plan = PlanPackage(folders.product, package.info, folders.data);
    CheckTexts(package, section, problems);
    return package;
}

// A target of `b` that is also one of `a`; empty when they share none.
std::string SharedTarget(const PackagePlan& a, const PackagePlan& b) {
    for (const std::string& target : {b.destination, b.namedCopyTarget}) {
        if (!target.empty() &&
            (SamePath(target, a.destination) || SamePath(target, a.namedCopyTarget)))
            return target;
    }
    return {};
}

// What two packages must never share: the cabinet, a target, and the member
// name, since every package is extracted into the one update folder.
void CheckPairs(const std::vector<ListedPackage>& packages, ProblemList& problems) {
    for (size_t later = 0; later < packages.size(); ++later) {
        const ListedPackage& b = packages[later];
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const ListedPackage& a = packages[earlier];
            const std::string other = " as [" + AnsiToUtf8(a.info.section) + "]";
            if (!b.rawVersion.empty() && SamePath(a.rawVersion, b.rawVersion))
                problems.Add(b.info.section, "version", "the same" + other);
            const std::string target = SharedTarget(a.plan, b.plan);
            if (!target.empty())
                problems.Add(b.info.section, "path",
                             "the same destination " + Quoted(target) + other);
            else if (!b.member.empty() && SamePath(a.member, b.member))
                problems.Add(b.info.section, "name",
                             "the same member name " + Quoted(b.member) + other);
        }
    }
}

} // namespace

std::vector<ListedPackage> ReadPackageList(const std::string& path, const PlanFolders& folders,
                                           std::vector<std::string>* problems) {
    std::vector<ListedPackage> packages;
    if (SizeOfFile(path) < 0) {
        problems->push_back("cannot read the package list " + Quoted(path));
        return packages;
    }
    ox_inifile file(path.c_str(), true);
    ox_ini_configure list(&file);
    std::vector<std::string> sections;
    list.get_sections(sections);
    ProblemList found(problems);
    const std::string listFolder = FolderWithBackslash(FullPathOf(path));
    for (const std::string& section : sections) {
        if (!section.empty())
            packages.push_back(ReadPackage(list, section, listFolder, folders, found));
    }
    if (packages.empty())
        problems->push_back("the package list " + Quoted(path) + " has no package");
    CheckPairs(packages, found);
    return packages;
}
