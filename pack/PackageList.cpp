#include "pack/PackageList.h"

#include "engine/PackageRules.h"
#include "engine/Sha256.h"
#include "pack/CodePageText.h"
#include "pack/FileFacts.h"
#include "platform/AnsiText.h"
#include "platform/NarrowPath.h"
#include "platform/PathNames.h"

#include <windows.h>

#include <cstdint>
#include <set>

namespace {

// The manifest keeps sizes as signed 32-bit numbers.
constexpr long long kLargestSize = 0x7FFFFFFF;
constexpr size_t kVersionDigits = 12;

class ProblemList {
public:
    ProblemList(const ListFile& list, unsigned codePage, std::vector<std::string>* lines)
        : m_list(list), m_codePage(codePage), m_lines(lines) {}

    // One problem per section and key: the first says what to mend there. It
    // names the key's line, or the section's when the list does not give the key.
    void Add(const ListedPackage& package, const std::string& key, const std::string& text) {
        const std::string& section = package.info.section;
        if (!m_reported.insert(section + "\n" + key).second)
            return;
        int line = package.line;
        for (const auto& [given, at] : package.keyLines) {
            if (given == key)
                line = at;
        }
        m_lines->push_back(m_list.At(line, "[" + Shown(section) + "] " + key + ": " + text));
    }

    // A text of the update's code page as it prints.
    std::string Shown(const std::string& bytes) const {
        std::wstring text;
        CodePageToWide(bytes, m_codePage, &text);
        return WideToUtf8(text);
    }

private:
    const ListFile& m_list;
    unsigned m_codePage;
    std::vector<std::string>* m_lines;
    std::set<std::string> m_reported;
};

std::string Quoted(const std::string& ansi) {
    return "\"" + AnsiToUtf8(ansi) + "\"";
}

std::string QuotedWide(const std::wstring& text) {
    return "\"" + WideToUtf8(text) + "\"";
}

bool IsAbsolute(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') ||
           (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

bool ParseType(const std::wstring& text, int16_t* type) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos)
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

void CheckSource(ListedPackage& package, ProblemList& problems) {
    package.sourceSize = SizeOfFile(package.source);
    if (package.sourceSize < 0 || !CanReadFile(package.source)) {
        problems.Add(package, "file", "cannot read " + Quoted(package.source));
        return;
    }
    if (package.sourceSize > kLargestSize)
        problems.Add(package, "file", "larger than a manifest's size can say");
    if (package.info.type == 3 && !IsWindowsProgram(package.source))
        problems.Add(package, "file", Quoted(package.source) + " is not a Windows program");
    else if (package.info.type == 3 && IsLibraryImage(package.source))
        problems.Add(package, "file",
                     Quoted(package.source) + " is a DLL, which the updater cannot start");
    // The cabinet writer stores no member of no bytes; the updater would
    // install one made by another tool.
    if (HasDestination(package.info.type) && package.sourceSize == 0)
        problems.Add(package, "file",
                     "empty: " + Quoted(package.source) +
                         " holds no byte, and make cannot put an empty file in a cabinet");
    // The updater would install the cabinet itself under the target's name.
    if (HasDestination(package.info.type) && IsCabinetFile(package.source))
        problems.Add(package, "file",
                     "this file is already a cabinet: " + Quoted(package.source) +
                         "; give the file that it holds, which make puts in a cabinet of its own");
}

// The cut that the updater makes at ".cab" must leave the name the list gives.
void CheckCabCut(const ListedPackage& package, ProblemList& problems) {
    const std::string own = package.rawPath + package.rawName;
    if (CutAtCab(own) == own)
        return;
    const std::string key = CutAtCab(package.rawPath) != package.rawPath ? "path" : "name";
    problems.Add(package, key,
                 "the updater cuts the target at \".cab\" and would install \"" +
                     problems.Shown(CutAtCab(own)) + "\"");
}

void CheckTexts(const ListedPackage& package, ProblemList& problems) {
    if (HasDestination(package.info.type)) {
        CheckCabCut(package, problems);
        if (!package.rawPath.empty() && !EndsWithBackslash(package.rawPath))
            problems.Add(package, "path",
                         "must end with a backslash: the updater joins path and name as they are");
    }
    if (!package.plan.refusal.empty())
        problems.Add(package, RefusedKey(package.plan.refusal, package),
                     "the updater refuses it (" + package.plan.refusal + ")");
}

// The file's path on this machine, from the list's folder; the short form
// stands in for a name this machine's code page cannot hold.
std::string SourcePath(std::wstring file, const std::wstring& listFolder) {
    for (wchar_t& c : file) {
        if (c == L'/')
            c = L'\\';
    }
    std::string path;
    if (!SystemPathToAnsi(IsAbsolute(file) ? file : listFolder + file, &path))
        return WideToAnsi(file);
    return path;
}

std::wstring NameAfterFolder(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The text of `key` in the update's code page; a text the code page cannot
// hold is refused, never written as another text.
std::string InCodePage(ListedPackage& package, const std::string& key, const std::wstring& text,
                       unsigned codePage, ProblemList& problems) {
    std::string bytes;
    if (!WideToCodePageExact(text, codePage, &bytes))
        problems.Add(package, key,
                     "code page " + std::to_string(codePage) + " cannot hold " + QuotedWide(text));
    // The updater's rules, which the packer checks every text by, work in the
    // machine's code page, and its extractor names the members by their bytes
    // read in it: bytes that are no text of it would name other files.
    std::string here;
    std::wstring read;
    if (codePage != GetACP() && (!WideToAnsiExact(text, &here) ||
                                 (!bytes.empty() && !CodePageToWide(bytes, GetACP(), &read))))
        problems.Add(package, key,
                     "this machine's code page " + std::to_string(GetACP()) + " cannot hold " +
                         QuotedWide(text) +
                         " to check it by the updater's rules: make the update "
                         "on a machine of code page " +
                         std::to_string(codePage));
    return bytes;
}

std::wstring Given(const ListSection& section, const char* key) {
    const ListValue* value = section.Find(key);
    return value == nullptr ? std::wstring() : value->text;
}

ListedPackage ReadPackage(const ListSection& section, const std::wstring& listFolder,
                          const ListReading& reading, const PlanFolders& folders,
                          ProblemList& problems) {
    ListedPackage package;
    package.line = section.line;
    for (const ListValue& value : section.values)
        package.keyLines.emplace_back(value.key, value.line);
    const unsigned codePage = reading.codePage;
    if (!WideToCodePageExact(section.name, codePage, &package.info.section)) {
        package.info.section = WideToUtf8(section.name);
        problems.Add(package, "section",
                     "code page " + std::to_string(codePage) + " cannot hold the section's name");
    }
    const std::wstring file = Given(section, "file");
    if (file.empty()) {
        problems.Add(package, "file", "missing");
        return package;
    }
    package.source = SourcePath(file, listFolder);
    if (section.Find("type") == nullptr)
        problems.Add(package, "type", "missing (known: 0, 1, 3, 4, 5, 6)");
    else if (!ParseType(Given(section, "type"), &package.info.type))
        problems.Add(package, "type",
                     "unknown type " + QuotedWide(Given(section, "type")) +
                         " (known: 0, 1, 3, 4, 5, 6)");
    CheckSource(package, problems);

    const std::wstring name = Given(section, "name");
    package.info.name = name.empty() ? NameAfterFolder(file) : name;
    package.info.path = Given(section, "path");
    package.info.desc = Given(section, "desc");
    package.info.version = Given(section, "version");
    // The content's digits are known once the file is read for its cabinet;
    // until then digits of the same kind and length stand in, which every rule
    // decides alike.
    if (package.info.version.empty()) {
        package.versionStem = section.name + L"-";
        package.info.version = package.versionStem + std::wstring(kVersionDigits, L'0');
    }
    package.rawName = InCodePage(package, "name", package.info.name, codePage, problems);
    package.rawPath = InCodePage(package, "path", package.info.path, codePage, problems);
    package.rawDesc = InCodePage(package, "desc", package.info.desc, codePage, problems);
    package.rawVersion = InCodePage(package, "version", package.info.version, codePage, problems);
    if (HasDestination(package.info.type))
        package.member = ::NameAfterFolder(package.rawPath + package.rawName);
    package.plan = PlanPackage(folders.product, package.info, folders.data);
    CheckTexts(package, problems);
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
            const std::string other = " as [" + problems.Shown(a.info.section) + "]";
            if (!b.rawVersion.empty() && SamePath(a.rawVersion, b.rawVersion))
                problems.Add(b, "version", "the same" + other);
            const std::string target = SharedTarget(a.plan, b.plan);
            if (!target.empty())
                problems.Add(b, "path", "the same destination " + Quoted(target) + other);
            else if (!b.member.empty() && SamePath(a.member, b.member))
                problems.Add(b, "name",
                             "the same member name \"" + problems.Shown(b.member) + "\"" + other);
        }
    }
}

} // namespace

bool SetContentVersion(ListedPackage& package, const std::string& cabinetSha256, unsigned codePage,
                       const PlanFolders& folders) {
    package.info.version =
        package.versionStem + AnsiToWide(cabinetSha256.substr(0, kVersionDigits));
    if (!WideToCodePageExact(package.info.version, codePage, &package.rawVersion))
        return false;
    package.plan = PlanPackage(folders.product, package.info, folders.data);
    return package.plan.refusal.empty();
}

std::string SameVersionAsEarlier(const std::vector<ListedPackage>& packages, size_t index) {
    for (size_t earlier = 0; earlier < index; ++earlier) {
        if (SamePath(packages[earlier].rawVersion, packages[index].rawVersion))
            return packages[earlier].info.section;
    }
    return {};
}

PackageListResult ReadPackageList(const std::string& path, const ListReading& reading,
                                  const PlanFolders& folders, std::vector<ListedPackage>* packages,
                                  std::vector<std::string>* problems) {
    ListFile list;
    switch (ReadListFile(path, reading.encoding, reading.codePage, &list, problems)) {
    case ListReadResult::Unreadable:
        return PackageListResult::Unreadable;
    case ListReadResult::Refused:
        return PackageListResult::Refused;
    case ListReadResult::Read:
        break;
    }
    ProblemList found(list, reading.codePage, problems);
    const std::wstring listFolder = AnsiToWide(FolderWithBackslash(FullPathOf(path)));
    for (const ListSection& section : list.sections)
        packages->push_back(ReadPackage(section, listFolder, reading, folders, found));
    if (packages->empty())
        problems->push_back(list.At(1, "the package list has no package"));
    CheckPairs(*packages, found);
    return problems->empty() ? PackageListResult::Good : PackageListResult::Refused;
}
