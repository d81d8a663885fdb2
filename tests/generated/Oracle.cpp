#include "tests/generated/Oracle.h"

#include "tests/generated/Digest.h"
#include "tests/generated/TextRules.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <map>
#include <optional>

namespace generated {

namespace {

constexpr DWORD kRefusingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// The standard conversion, saturated at the signed 32-bit range.
std::int32_t Decimal(const std::wstring* text) {
    if (text == nullptr)
        return 0;
    const long long value = std::wcstoll(text->c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::wstring TextOr(const std::wstring* text) {
    return text == nullptr ? std::wstring() : *text;
}

// The n of a conflict list section "file<n>", the name the main program forms
// for each number it reads (decimal, no leading zero); none for other names.
std::optional<unsigned long> ListNumber(const std::string& section) {
    const std::string digits = section.substr(0, 4) == "file" ? section.substr(4) : "";
    if (digits.empty() || digits.size() > 9 || (digits[0] == '0' && digits.size() > 1) ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoul(digits);
}

// The main program reads the list from file0 up and stops at the first number
// missing: after the run the file<n> sections are numbered 0, 1, 2, ... without
// a gap, in the order of their numbers. Sections of other names keep theirs.
void CloseNumberGaps(std::vector<ExpectedConflict>& list) {
    std::map<unsigned long, ExpectedConflict*> numbered;
    for (ExpectedConflict& entry : list)
        if (const std::optional<unsigned long> number = ListNumber(entry.section))
            numbered[*number] = &entry;
    unsigned long next = 0;
    for (auto& [number, entry] : numbered)
        entry->section = "file" + std::to_string(next++);
}

bool IsReported(std::int16_t type) {
    return type == 0 || type == 1 || type == 3 || type == 4 || type == 5 || type == 6;
}

bool HasDestination(std::int16_t type) {
    return IsReported(type) && type != 3;
}

bool HasNamedCopy(std::int16_t type) {
    return type == 4 || type == 5;
}

std::wstring FirstElement(const std::wstring& name) {
    return name.substr(0, name.find_first_of(L"\\/"));
}

std::wstring ParentOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

struct Package {
    std::wstring section;
    std::wstring version;
    std::wstring path;
    std::wstring name;
    std::wstring sha256;
    std::int16_t type = 0;
    std::int32_t size = 0;
};

// An entry of the conflict list while the run goes on.
struct Listed {
    std::string section;
    std::wstring src;
    std::wstring dst;
    std::string content;
    bool earlier = false;
};

class RunModel {
public:
    RunModel(const GeneratedCase& generated, const Roots& roots, const Tree& start)
        : m_case(generated), m_roots(roots), m_startsEarlier(generated.programStartsEarlier) {
        m_expect.tree = start;
        for (const PlannedFile& file : generated.files) {
            auto found = m_expect.tree.find(Key(roots.Of(file.area) + file.path));
            if (found != m_expect.tree.end())
                found->second.hold = file.hold;
        }
        ReadEarlierList();
    }

    Expectation Run() {
        for (const ManifestSection& section : m_case.sections) {
            const std::wstring* version = section.Find("version");
            if (version == nullptr || version->empty())
                continue;
            const Package package = PackageOf(section);
            const size_t conflictsBefore = m_listed.size();
            m_written.clear();
            m_writtenAs.clear();
            m_madeFolders.clear();
            std::string word = Apply(package);
            DeleteMembersNotInstalled();
            if (word == "installed" && m_listed.size() != conflictsBefore)
                word = "conflict";
            m_expect.packages.push_back({package.section, package.type, package.version, word});
        }
        Cleanup();
        WriteList();
        AddBookkeeping();
        return std::move(m_expect);
    }

private:
    Package PackageOf(const ManifestSection& section) const {
        Package package;
        package.section = section.name;
        package.version = TextOr(section.Find("version"));
        package.path = TextOr(section.Find("path"));
        package.name = TextOr(section.Find("name"));
        package.sha256 = TextOr(section.Find("sha256"));
        package.type = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(Decimal(section.Find("type")))));
        package.size = Decimal(section.Find("size"));
        return package;
    }

    void ReadEarlierList() {
        for (const EarlierConflict& conflict : m_case.earlierConflicts) {
            const std::wstring src = m_roots.Update() + conflict.srcName;
            const Node* node = Find(src);
            m_listed.push_back({conflict.section, src,
                                m_roots.Of(conflict.dstArea) + conflict.dstPath,
                                node != nullptr ? node->content : std::string(), true});
        }
    }

    // --- the tree --------------------------------------------------------

    Node* Find(const std::wstring& path) {
        const auto found = m_expect.tree.find(Key(path));
        return found == m_expect.tree.end() ? nullptr : &found->second;
    }
    bool IsFile(const std::wstring& path) {
        const Node* node = Find(path);
        return node != nullptr && !node->folder;
    }
    bool IsFolder(const std::wstring& path) {
        const Node* node = Find(path);
        return node != nullptr && node->folder;
    }

    // A write onto an existing entry keeps its name as listed.
    void PutFile(const std::wstring& path, const std::string& content, DWORD attributes) {
        Node& node = m_expect.tree[Key(path)];
        if (node.path.empty())
            node.path = path;
        node.folder = false;
        node.content = content;
        node.attributes = attributes;
        node.touched = true;
        node.hold = Hold::NotHeld;
    }

    // Creates the folder when its parent is a folder and nothing lies there.
    bool MakeFolder(const std::wstring& path) {
        if (IsFolder(path))
            return true;
        if (Find(path) != nullptr || !IsFolder(ParentOf(path)))
            return false;
        Node& node = m_expect.tree[Key(path)];
        node.path = path;
        node.folder = true;
        node.touched = true;
        return true;
    }

    void Remove(const std::wstring& path) { m_expect.tree.erase(Key(path)); }

    void Rename(const std::wstring& from, const std::wstring& to) {
        Node node = *Find(from);
        Remove(from);
        node.path = to;
        m_expect.tree[Key(to)] = node;
    }

    // --- the conflict list -------------------------------------------------

    bool IsConflictSource(const std::wstring& path) const {
        return std::any_of(m_listed.begin(), m_listed.end(),
                           [&](const Listed& entry) { return Key(entry.src) == Key(path); });
    }

    void RecordConflict(const std::wstring& src, const std::wstring& dst) {
        m_listed.push_back({"", src, dst, Find(src)->content, false});
    }

    // --- the steps of a package ----------------------------------------------

    std::string Apply(const Package& package) {
        if (IsRefused(package))
            return IsReported(package.type) ? "failed" : "passed over";
        // An update folder that is a link is absent, and a package whose
        // folders would be made through a link touches nothing.
        if (IsLink(m_roots.Update()) || FoldersPassALink(package))
            return IsReported(package.type) ? "failed" : "passed over";
        CreatePackageFolders(package);
        if (!IsReported(package.type))
            return "passed over";
        const std::wstring packageFile = m_roots.Update() + package.version + L".cab";
        if (!package.sha256.empty() && !MatchesChecksum(packageFile, package.sha256))
            return "failed";
        if (package.type == 3)
            return RunProgram(package);
        const std::wstring own = package.path + package.name;
        // The size test comes before anything is written, the named copy too.
        const Node* file = Find(packageFile);
        const std::int64_t size =
            file != nullptr ? static_cast<std::int64_t>(file->content.size()) : 0;
        if (size != package.size)
            return "failed";
        // Each copy goes only through a way without a link, the folders of
        // `name` included.
        if (HasNamedCopy(package.type) && WayPassesALink(m_roots.install, UpToLastBackslash(own)))
            return "failed";
        if (HasNamedCopy(package.type) && !InstallNamedCopy(package, packageFile))
            return "failed";
        if (TypeWayPassesALink(package.type, UpToLastBackslash(CutAtCab(own))))
            return "failed";
        return InstallPackage(package, BaseOf(package.type) + CutAtCab(own)) ? "installed"
                                                                             : "failed";
    }

    bool IsLink(const std::wstring& path) {
        const Node* node = Find(path);
        return node != nullptr && (node->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }

    // Whether a folder on the way from `anchor` down through `folders` is a
    // link. The way ends at the first folder that is missing (nothing below
    // one made now is a link) or is a file.
    bool WayPassesALink(const std::wstring& anchor, const std::wstring& folders) {
        std::wstring folder = anchor;
        size_t start = 0;
        while (start < folders.size()) {
            size_t end = folders.find_first_of(L"\\/", start);
            if (end == std::wstring::npos)
                end = folders.size();
            if (end > start) {
                folder += folders.substr(start, end - start);
                if (IsLink(folder))
                    return true;
                if (!IsFolder(folder))
                    return false;
                folder += L"\\";
            }
            start = end + 1;
        }
        return false;
    }

    // The way to `folders` below the type's folder, the type's own folders
    // (the dictionary folder's) included.
    bool TypeWayPassesALink(std::int16_t type, const std::wstring& folders) {
        if (type == 1)
            return WayPassesALink(m_roots.install, L"Plugin\\VAZara08\\DICTS\\" + folders);
        return WayPassesALink(BaseOf(type), folders);
    }

    // The folders that CreatePackageFolders would make or pass.
    bool FoldersPassALink(const Package& package) {
        if (!package.path.empty() && WayPassesALink(m_roots.install, package.path))
            return true;
        if (!HasDestination(package.type) || BaseOf(package.type) == m_roots.install)
            return false;
        return TypeWayPassesALink(package.type, package.path);
    }

    std::wstring BaseOf(std::int16_t type) const {
        switch (type) {
        case 1:
            return m_roots.Dictionary();
        case 4:
            return m_roots.commonData;
        case 5:
            return m_roots.userData;
        default:
            return m_roots.install;
        }
    }

    std::wstring NamedCopyTarget(const Package& package) const {
        const std::wstring own = package.path + package.name;
        return m_roots.install + UpToLastBackslash(own) + CutAtCab(AfterLast(own, L"\\"));
    }

    bool IsRefused(const Package& package) const {
        if (!IsPlainName(package.version) || !IsRelativePath(package.path) ||
            !IsRelativePath(package.name))
            return true;
        if (!HasDestination(package.type))
            return false;
        const std::wstring own = package.path + package.name;
        const std::wstring cut = CutAtCab(own);
        if (!IsRelativePath(cut) || AfterLast(cut, L"\\/").empty())
            return true;
        if (HasNamedCopy(package.type) && !IsPlainName(CutAtCab(AfterLast(own, L"\\"))))
            return true;
        std::vector<std::wstring> targets = {BaseOf(package.type) + cut};
        if (HasNamedCopy(package.type))
            targets.push_back(m_roots.install + own);
        for (const std::wstring& target : targets)
            for (const std::wstring& folder :
                 {m_roots.Update(), m_roots.UserConfig(), m_roots.CommonConfig()})
                if (InsideOrSame(target, folder))
                    return true;
        return false;
    }

    // Every folder of `path` below the install folder, parent first, and below
    // the type's own folder (the dictionary or a data folder) as well.
    void CreatePackageFolders(const Package& package) {
        CreatePackageFoldersBelow(m_roots.install, package);
        if (BaseOf(package.type) != m_roots.install)
            CreatePackageFoldersBelow(BaseOf(package.type), package);
    }

    void CreatePackageFoldersBelow(const std::wstring& base, const Package& package) {
        std::wstring folder = base;
        size_t start = 0;
        while (start < package.path.size()) {
            size_t end = package.path.find(L'\\', start);
            if (end == std::wstring::npos)
                end = package.path.size();
            if (end > start) {
                folder += package.path.substr(start, end - start);
                MakeFolder(folder);
                folder += L"\\";
            }
            start = end + 1;
        }
    }

    bool MatchesChecksum(const std::wstring& packageFile, const std::wstring& expected) {
        const Node* file = Find(packageFile);
        if (file == nullptr || file->folder || expected.size() != 64)
            return false;
        std::wstring lower = expected;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
        return Wide(Sha256Hex(file->content)) == lower;
    }

    // Versions that differ only in letter case name one file.
    const PackageFile* PackageFileOf(const std::wstring& version) const {
        for (const PackageFile& file : m_case.packageFiles)
            if (CompareStringOrdinal(file.version.data(), static_cast<int>(file.version.size()),
                                     version.data(), static_cast<int>(version.size()),
                                     TRUE) == CSTR_EQUAL)
                return &file;
        return nullptr;
    }

    // The case's account of the file, as long as the run has not replaced it.
    const PackageFile* IntactPackageFile(const std::wstring& version) {
        const PackageFile* planned = PackageFileOf(version);
        const Node* file = Find(m_roots.Update() + version + L".cab");
        if (planned == nullptr || file == nullptr || file->folder ||
            file->content != planned->bytes)
            return nullptr;
        return planned;
    }

    std::string RunProgram(const Package& package) {
        // A program that an earlier attempt of this update started is never
        // started again by a repeat, whatever became of it.
        const auto earlier = m_startsEarlier.find(Key(package.version));
        if (earlier != m_startsEarlier.end() && earlier->second > 0) {
            --earlier->second;
            return "passed over";
        }
        const PackageFile* file = IntactPackageFile(package.version);
        if (file == nullptr)
            return "failed";
        if (file->kind == PackageFileKind::Program) {
            m_expect.programsStarted.push_back(package.version);
            return "ran";
        }
        if (file->kind == PackageFileKind::StayingProgram) {
            m_expect.programsStarted.push_back(package.version);
            // It may still hold its file when the cleanup comes.
            m_expect.tree[Key(m_roots.Update() + package.version + L".cab")].uncertain = true;
        }
        return "failed";
    }

    // Unpacks every member into the update folder; the names of the entries it
    // wrote, or none when the extraction failed.
    std::optional<std::vector<std::wstring>> Extract(const std::wstring& version) {
        const PackageFile* file = IntactPackageFile(version);
        if (file == nullptr)
            return std::nullopt;
        if (file->kind == PackageFileKind::CutCabinet) {
            for (const PlannedMember& member : file->members)
                m_expect.tree[Key(m_roots.Update() + FirstElement(member.name))].uncertain = true;
            return std::nullopt;
        }
        if (file->kind != PackageFileKind::Cabinet && file->kind != PackageFileKind::RawCabinet)
            return std::nullopt;
        std::vector<std::wstring> written;
        for (const PlannedMember& member : file->members) {
            if (!IsRelativePath(member.name))
                return std::nullopt;
            if (!WriteMember(member))
                return std::nullopt;
            written.push_back(FirstElement(member.name));
        }
        return written;
    }

    bool WriteMember(const PlannedMember& member) {
        const std::wstring path = m_roots.Update() + member.name;
        std::wstring folder = m_roots.Update();
        for (size_t at = member.name.find(L'\\'); at != std::wstring::npos;
             at = member.name.find(L'\\', at + 1)) {
            const std::wstring made = m_roots.Update() + member.name.substr(0, at);
            if (Find(made) == nullptr)
                m_madeFolders.push_back(made);
            if (!MakeFolder(made))
                return false;
        }
        const Node* existing = Find(path);
        if (existing != nullptr && existing->folder)
            return false;
        constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
        const DWORD attributes = member.attributes & kKept;
        // A listed file stays where it is, untouched: the member takes the
        // first free name beside it, an unlisted leftover there replaced. When
        // the listed file holds exactly the member, it serves as the member,
        // and the copy beside it goes with the package.
        std::wstring writeTo = path;
        const std::wstring listed = ListedFileAt(path);
        if (!listed.empty()) {
            writeTo = FreeNameBeside(path);
            const Node* promised = Find(listed);
            if (promised->content == member.content && (promised->attributes & kKept) == attributes) {
                Remove(writeTo);
                m_writtenAs[Key(path)] = listed;
                return true;
            }
        }
        m_writtenAs[Key(path)] = writeTo;
        m_written.push_back(writeTo);
        PutFile(writeTo, member.content, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
        return true;
    }

    // The listed file that lies at `path`, under that name or reached by its
    // 8.3 alias; empty when none does.
    std::wstring ListedFileAt(const std::wstring& path) {
        if (Find(path) != nullptr)
            return ListedSourceNamed(path);
        for (const auto& [alias, longName] : m_case.updateAliases) {
            const std::wstring listed = m_roots.Update() + longName;
            if (Key(m_roots.Update() + alias) == Key(path) && Find(listed) != nullptr)
                return ListedSourceNamed(listed);
        }
        return {};
    }

    // The source as the list names it of the file at `path`; empty when no
    // entry names it.
    std::wstring ListedSourceNamed(const std::wstring& path) const {
        for (const Listed& entry : m_listed)
            if (Key(entry.src) == Key(path))
                return entry.src;
        return {};
    }

    // "<path>~<n>", the first such name that holds nothing or a file that no
    // entry names (which the member replaces).
    std::wstring FreeNameBeside(const std::wstring& path) {
        for (int n = 1;; ++n) {
            const std::wstring candidate = path + L"~" + std::to_wstring(n);
            const Node* node = Find(candidate);
            if (node == nullptr || (!node->folder && !IsConflictSource(candidate)))
                return candidate;
        }
    }

    // Where the extraction wrote the member of path `path`.
    std::wstring WrittenPathOf(const std::wstring& path) const {
        const auto found = m_writtenAs.find(Key(path));
        return found == m_writtenAs.end() ? path : found->second;
    }

    // What the package's extractions wrote and it did not install goes right
    // after it, so nothing waits in the update folder for a later program
    // package; the sources of the conflict list stay. Whether the folders made
    // for members inside folders go with them is not the rules' to say.
    void DeleteMembersNotInstalled() {
        for (const std::wstring& path : m_written) {
            const Node* node = Find(path);
            if (node != nullptr && !node->folder && !node->uncertain && !IsConflictSource(path))
                Remove(path);
        }
        for (const std::wstring& folder : m_madeFolders)
            if (Node* node = Find(folder))
                node->uncertain = true;
    }

    // The copy of a file into place; false when it fails (a conflict).
    bool CopyIntoPlace(const std::wstring& source, const std::wstring& target) {
        const Node* existing = Find(target);
        // A read-only or hidden target refuses the copy, unless it holds the
        // new bytes already (as a stopped run's copy leaves it): that counts as
        // placed, and the file stays as it is. Comparing needs to read it.
        if (existing != nullptr && (existing->attributes & kRefusingAttributes) != 0) {
            const bool placed = !existing->folder && existing->hold != Hold::NoSharing &&
                                existing->content == Find(source)->content;
            if (placed)
                m_installed.insert(Key(target));
            return placed;
        }
        if (!IsFolder(ParentOf(target)))
            return false;
        if (existing != nullptr &&
            (existing->hold == Hold::NoSharing || existing->hold == Hold::ShareRead))
            return false;
        const Node* from = Find(source);
        // A target that a program holds open is not renamed over: the new
        // bytes go into it in place, and the program still holds it.
        const Hold hold = existing != nullptr ? existing->hold : Hold::NotHeld;
        PutFile(target, from->content, from->attributes);
        Find(target)->hold = hold;
        m_installed.insert(Key(target));
        return true;
    }

    void DeleteUnlessConflictSource(const std::wstring& source) {
        if (!IsConflictSource(source))
            Remove(source);
    }

    bool InstallNamedCopy(const Package& package, const std::wstring& packageFile) {
        (void)packageFile;
        const std::wstring target = NamedCopyTarget(package);
        if (IsFolder(target))
            return false;
        const auto written = Extract(package.version);
        if (!written)
            return false;
        const std::wstring name = AfterLast(target, L"\\");
        const bool carried =
            std::any_of(written->begin(), written->end(),
                        [&](const std::wstring& entry) { return Key(entry) == Key(name); });
        if (!carried)
            return false;
        const std::wstring source = WrittenPathOf(m_roots.Update() + name);
        if (CopyIntoPlace(source, target))
            DeleteUnlessConflictSource(source);
        else
            RecordConflict(source, target);
        return true;
    }

    bool MayMoveAside(const Node* target) {
        if (target == nullptr || target->folder)
            return false;
        return target->hold == Hold::NotHeld || target->hold == Hold::ShareAll;
    }

    // The old target goes to "<target>rename_file", or, when something that no
    // journal proves the program's own holds that name, to the first free
    // "<target>rename_file1", "...2", ...: that file stays as it is.
    std::wstring FreeAside(const std::wstring& target) {
        std::wstring aside = target + L"rename_file";
        for (int n = 1; Find(aside) != nullptr; ++n)
            aside = target + L"rename_file" + std::to_wstring(n);
        return aside;
    }

    bool InstallPackage(const Package& package, const std::wstring& target) {
        if (IsFolder(target))
            return false;
        const auto written = Extract(package.version);
        if (!written)
            return false;
        if (written->empty())
            return true;
        const std::wstring source = WrittenPathOf(m_roots.Update() + written->front());
        if (IsFolder(source))
            return false;
        const std::wstring aside = FreeAside(target);
        const bool movedAside = MayMoveAside(Find(target));
        if (movedAside)
            Rename(target, aside);
        if (CopyIntoPlace(source, target)) {
            // Only this run's aside goes, read-only or not: it is the
            // program's own file once the new one is in place.
            if (const Node* left = Find(aside); movedAside && left != nullptr) {
                // A program that holds the aside with delete sharing keeps
                // its name until it lets go, after the run: the journal keeps
                // the record for a later run.
                if (left->hold != Hold::NotHeld)
                    m_heldAsideAtEnd = true;
                Remove(aside);
            }
            DeleteUnlessConflictSource(source);
            return true;
        }
        RecordConflict(source, target);
        if (movedAside)
            Rename(aside, target);
        return true;
    }

    // Entries of the update folder whose name ends in ".cab" (letter case
    // aside) go, unless the list names them; read-only files and folders refuse.
    // Nothing goes through an update folder that is a link.
    static bool EndsInCab(const std::wstring& name) {
        return name.size() >= 4 && _wcsicmp(name.c_str() + name.size() - 4, L".cab") == 0;
    }

    void Cleanup() {
        if (IsLink(m_roots.Update()))
            return;
        std::vector<std::wstring> doomed;
        const std::wstring updateKey = Key(m_roots.Update()) + L"\\";
        for (const auto& [key, node] : m_expect.tree) {
            if (key.compare(0, updateKey.size(), updateKey) != 0 ||
                key.find(L'\\', updateKey.size()) != std::wstring::npos)
                continue;
            const std::wstring name = node.path.substr(node.path.find_last_of(L'\\') + 1);
            if (!EndsInCab(name) || name[0] == L'.' || node.folder ||
                node.uncertain || IsConflictSource(node.path) ||
                (node.attributes & FILE_ATTRIBUTE_READONLY))
                continue;
            doomed.push_back(node.path);
        }
        for (const std::wstring& path : doomed)
            Remove(path);
    }

    // This run's conflicts take the sections file0, file1, ...; an earlier
    // entry that this run installed the destination of, or recorded a new
    // conflict for, is superseded: it goes, and so does its source. The other
    // earlier entries keep their sections, and one displaced by this run's
    // moves to the first free file<n>, so nothing an earlier run promised is
    // lost. Last the numbers left free are closed up, so the list stays
    // readable from file0 up.
    void WriteList() {
        std::vector<ExpectedConflict> list;
        std::set<std::string> taken;
        std::set<std::wstring> newDestinations;
        int index = 0;
        for (const Listed& entry : m_listed) {
            if (entry.earlier)
                continue;
            const std::string section = "file" + std::to_string(index++);
            taken.insert(section);
            newDestinations.insert(Key(entry.dst));
            list.push_back({section, entry.src, entry.dst, entry.content});
        }
        std::vector<const Listed*> kept;
        std::vector<std::wstring> supersededSources;
        for (const Listed& entry : m_listed) {
            if (!entry.earlier)
                continue;
            const std::wstring dst = Key(entry.dst);
            if (newDestinations.count(dst) != 0 || m_installed.count(dst) != 0) {
                supersededSources.push_back(entry.src);
                continue;
            }
            kept.push_back(&entry);
        }
        std::vector<const Listed*> displaced;
        for (const Listed* entry : kept) {
            if (taken.count(entry->section) != 0) {
                displaced.push_back(entry);
                continue;
            }
            taken.insert(entry->section);
            list.push_back({entry->section, entry->src, entry->dst, entry->content});
        }
        int free = 0;
        for (const Listed* entry : displaced) {
            while (taken.count("file" + std::to_string(free)) != 0)
                ++free;
            const std::string section = "file" + std::to_string(free);
            taken.insert(section);
            list.push_back({section, entry->src, entry->dst, entry->content});
        }
        CloseNumberGaps(list);
        for (const std::wstring& source : supersededSources)
            if (std::none_of(list.begin(), list.end(), [&](const ExpectedConflict& entry) {
                    return Key(entry.src) == Key(source);
                }))
                Remove(source);
        m_expect.conflicts = list;
    }

    void AddBookkeeping() {
        for (const wchar_t* name :
             {L"direct.go", L"direct.popup", L"vantle.log", L"register-ran.txt"})
            m_expect.bookkeeping.insert(Key(m_roots.install + name));
        for (const wchar_t* name :
             {L"updatef.conf", L"fileconflict.conf", L"stowlark.log", L"stowlark.old.log"})
            m_expect.bookkeeping.insert(Key(m_roots.UserConfig() + name));
        if (m_heldAsideAtEnd)
            m_expect.bookkeeping.insert(Key(m_roots.UserConfig() + L"stowlark.journal"));
        for (const ManifestSection& section : m_case.sections) {
            const std::wstring* version = section.Find("version");
            if (version != nullptr && !version->empty() && IsPlainName(*version))
                for (const wchar_t* extension : {L".log", L".pid"})
                    m_expect.bookkeeping.insert(Key(m_roots.Update() + *version + extension));
        }
    }

    const GeneratedCase& m_case;
    const Roots& m_roots;
    std::map<std::wstring, size_t> m_startsEarlier;
    Expectation m_expect;
    std::vector<Listed> m_listed;
    std::set<std::wstring> m_installed;      // keys of the targets this run placed
    std::vector<std::wstring> m_written;     // members the current package extracted
    std::map<std::wstring, std::wstring> m_writtenAs; // by member path, where each went
    std::vector<std::wstring> m_madeFolders; // folders made for them
    bool m_heldAsideAtEnd = false;           // an aside of this run outlives it
};

} // namespace

Expectation Predict(const GeneratedCase& generated, const Roots& roots, const Tree& start) {
    Expectation expectation = RunModel(generated, roots, start).Run();
    for (const PackageFile& file : generated.packageFiles)
        for (const PlannedMember& member : file.members)
            expectation.namedContents.push_back(
                {member.content,
                 "member \"" + Utf8(member.name) + "\" of " + Utf8(file.version) + ".cab"});
    for (const auto& [key, node] : start)
        if (!node.folder)
            expectation.namedContents.push_back(
                {node.content, "the old content of " + Utf8(node.path)});
    return expectation;
}

} // namespace generated
