/*
 * Turns a seed into a repeatable update scenario: files and folders laid out in the product's
 * areas, leftovers and an earlier conflict list in the update folder, package files with their
 * bytes, and the manifest sections naming them. A builder keeps a catalogue of what each area
 * holds and a set of taken names; the layout steps fill both, and the package steps then aim at
 * them, so layout has to come first. Its steps share one random stream, so adding, dropping or
 * moving a draw changes everything drawn later for the same seed. Extras that must not disturb
 * existing seeds use separate streams derived from the seed. The finished case can be rendered as
 * manifest bytes or as a readable description.
 */
#include "tests/generated/GeneratedCase.h"

#include "platform/AnsiText.h"
#include "tests/generated/CaseRandom.h"
#include "tests/generated/CodePageNames.h"
#include "tests/generated/Digest.h"
#include "tests/generated/TextRules.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

using namespace testing_support;

namespace generated {

// Types without a case of their own, such as 0, 3, 6 or the unknown -1 and 100, fall to the
// install folder. PickTarget relies on this to have a catalogue to aim at whatever type was drawn.
Area BaseArea(int type) {
    switch (type) {
    case 1:
        return Area::Dictionary;
    case 4:
        return Area::CommonData;
    case 5:
        return Area::UserData;
    default:
        return Area::Install;
    }
}

namespace {

constexpr int kMaxPackages = 40;
// Limits the holds that HoldFor gives to laid-out files. Holds on stale asides and on the conflict
// list are drawn elsewhere and do not count towards it.
constexpr int kMaxHeldFiles = 4;

// What the layout holds, area by area, for the packages to aim at.
struct CatalogueEntry {
    // Relative to the area's folder, without a leading backslash.
    std::wstring path;
    bool folder = false;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    Hold hold = Hold::NotHeld;
};

// Folds in place with the system's own case table and keeps the length, so KeyOf can compare whole
// paths and CaseVariant can swap a single character.
std::wstring Upper(std::wstring text) {
    if (!text.empty())
        CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Lower(std::wstring text) {
    if (!text.empty())
        CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Number(size_t value) {
    return std::to_wstring(value);
}

// Only a backslash separates: "en\idioms.dic" gives "idioms.dic", while "../escape.dat" comes back
// whole. A path that ends in a backslash gives an empty string, which MemberNameFor checks for.
std::wstring LastComponent(const std::wstring& path) {
    const size_t at = path.find_last_of(L'\\');
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

// "data\words.idx" gives "data". "\rooted.dat" gives an empty string, because its only backslash
// is at position 0, so AddPackage leaves such a target whole in the name key.
std::wstring FolderOf(const std::wstring& path) {
    const size_t at = path.find_last_of(L'\\');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

// An empty folder stands for the area itself. Adding the backslash there too would make "\x.dat"
// and "x.dat" two different keys in the set of taken names.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return folder.empty() ? name : folder + L"\\" + name;
}

std::string ReadProgram(const char* name) {
    return ReadFileOr(ThisProgramFolder() + name, "");
}

// Manifest texts that the rules refuse: ways out of the folder, devices, names
// the system would shorten, and names that only the ".cab" cut makes unsafe.
const std::vector<std::wstring>& RefusedNames() {
    static const std::vector<std::wstring> names = {
        L"..\\escape.dat",
        L"../escape.dat",
        L"\\rooted.dat",
        L"C:drive.dat",
        L"x.dat:stream",
        L"NUL.txt",
        L"con",
        L"aux\\x.dat",
        L"COM1.dat",
        L"lpt3",
        L"dot.",
        L"sub.\\x.dat",
        L"sub \\x.dat",
        L"\\\\server\\share\\x.dat",
        L"NUL .txt",
        L"x..cab",
        L"x .cab",
        L".cab",
        L"NUL.cab",
        L"sub\\.cab",
        L"Prn.cab.dat",
    };
    return names;
}

// Member names the extractor refuses.
const std::vector<std::wstring>& RefusedMemberNames() {
    // CabinetFor recognises these by exact spelling and then has the cabinet made by
    // BuildRawCabinet instead of BuildCabinet.
    static const std::vector<std::wstring> names = {
        L"NUL",
        L"con.txt",
        L"sub\\aux.dat",
        L"COM1",
        L"lpt3.dat",
        L"trailing.",
        L"sub \\x.dat",
        L"..\\x.dat",
        L"..\\..\\out.dat",
        L"a\\..\\..\\b.dat",
    };
    return names;
}

// Builds one case and is then spent, since Build moves the case out. The private steps communicate
// through the members: the catalogue, the taken names and the lists of names that later packages
// may collide with.
class CaseBuilder {
public:
    // The two helper programs are read once here, because many packages of a case may carry a copy
    // of the same bytes.
    explicit CaseBuilder(std::uint64_t seed) : m_random(seed), m_pieces(NamePieces()) {
        m_case.seed = seed;
        m_case.codePage = GetACP();
        m_recordingProgram = ReadProgram("RecordingProgram.exe");
        m_stayingProgram = ReadProgram("StayingProgram.exe");
    }

    // The order matters. The product's own files give each area something to pick, the layout adds
    // to them, and the update leftovers and earlier conflicts supply the names that cabinet
    // members may collide with. Packages come after all of these, and later packages can also
    // reuse versions and member names of earlier ones.
    GeneratedCase Build() {
        AddProductsOwnFiles();
        // The order of the areas is part of the result: it fixes the order of the draws, and
        // earlier areas get the first claim on the limited number of held files.
        for (const Area area : {Area::Install, Area::Dictionary, Area::CommonData, Area::UserData})
            LayOutArea(area);
        AddStrayTemporaries();
        AddUpdateLeftovers();
        AddEarlierConflicts();
        const int count = 1 + static_cast<int>(m_random.Below(kMaxPackages));
        for (int i = 0; i < count; ++i)
            AddPackage(i);
        AddSectionsThatAreNoPackage();
        return std::move(m_case);
    }

    // Build runs on its own stream and the leftovers on a second one, so the case is the one
    // Generate gives for this seed, with asides and perhaps a hold added.
    GeneratedCase BuildWithLeftovers() {
        CaseRandom leftovers(m_case.seed ^ 0x61736964656C6566ULL);
        GeneratedCase generated = Build();
        AddStaleAsides(generated, leftovers);
        // The list can only be held when there are earlier conflicts to put in it. Both choices
        // let others read and write; they differ in whether deleting is shared too.
        if (!generated.earlierConflicts.empty() && leftovers.Chance(60))
            generated.conflictListHold =
                leftovers.Chance(50) ? Hold::ShareReadWrite : Hold::ShareAll;
        return generated;
    }

private:
    // The files that every laid-out product has (see ProofProduct), as targets.
    void AddProductsOwnFiles() {
        // These assignments replace an area's whole catalogue, so they must run before LayOutArea
        // appends to it. The entries become targets and taken names but are not planned files,
        // because the product already brings them.
        Catalogue(Area::Install) = {{L"main.dat"},
                                    {L"data", true},
                                    {L"data\\words.idx"},
                                    {L"Plugin", true},
                                    {L"Plugin\\VAZara08", true},
                                    {L"Plugin\\VAZara08\\plugin.ini"}};
        Catalogue(Area::Dictionary) = {{L"core.dic"}, {L"en", true}, {L"en\\idioms.dic"}};
        Catalogue(Area::UserData) = {{L"user.dat"}};
        Catalogue(Area::CommonData) = {{L"shared.dat"}};
        for (const Area area : {Area::Install, Area::Dictionary, Area::UserData, Area::CommonData})
            for (const CatalogueEntry& entry : Catalogue(area))
                m_taken.insert(KeyOf(area, entry.path));
    }

    std::vector<CatalogueEntry>& Catalogue(Area area) { return m_catalogue[area]; }

    // The area number keeps equal names in two areas apart, and the upper-casing makes
    // "Data\x.dat" and "data\X.DAT" one key, as they are one file on Windows.
    std::wstring KeyOf(Area area, const std::wstring& path) const {
        return std::to_wstring(static_cast<int>(area)) + L":" + Upper(path);
    }

    std::wstring Piece() { return m_random.Pick(m_pieces); }

    std::wstring Stem() {
        std::wstring stem = Piece();
        if (m_random.Chance(40))
            stem += (m_random.Chance(50) ? L"_" : L"") + Piece();
        return stem;
    }

    std::wstring FileName() {
        static const std::vector<std::wstring> extensions = {L".dat", L".txt", L".idx",
                                                             L".dic", L".ini", L""};
        return Stem() + m_random.Pick(extensions);
    }

    // The same name with the case of some letters changed: Windows takes it for
    // the same name.
    std::wstring CaseVariant(const std::wstring& name) {
        // Each character is considered separately with a 40 percent chance, so the result can also
        // equal the name that went in.
        std::wstring variant = name;
        for (wchar_t& c : variant) {
            if (!m_random.Chance(40))
                continue;
            const std::wstring one(1, c);
            // A character that is its own upper case is lowered, any other is raised: "A" becomes
            // "a" and "a" becomes "A". A digit or a dot has no other case and stays.
            const std::wstring other = Upper(one) == one ? Lower(one) : Upper(one);
            c = other[0];
        }
        return variant;
    }

    // The added 1 keeps planted files and cabinet members from being empty.
    std::string Content(size_t most = 3000) { return m_random.Bytes(1 + m_random.Below(most)); }

    // A name not yet taken in `folder` of `area`.
    std::wstring FreeName(Area area, const std::wstring& folder, bool file = true) {
        // The insertion is both the test and the reservation: it fails when the key is taken, and
        // otherwise the name belongs to the caller at once. Attempts 0 to 5 try plain names; from
        // attempt 6 on the counter is appended, after the extension if there is one, as in
        // "x.dat6". The growing number is what ends the loop when the plain names run out.
        for (int attempt = 0;; ++attempt) {
            std::wstring name = file ? FileName() : Stem();
            if (attempt > 5)
                name += Number(attempt);
            if (m_taken.insert(KeyOf(area, Join(folder, name))).second)
                return name;
        }
    }

    // Of 100 rolls, 12 give read-only, 8 hidden, 3 both and the remaining 77 a normal file.
    DWORD Attributes() {
        const unsigned roll = static_cast<unsigned>(m_random.Below(100));
        if (roll < 12)
            return FILE_ATTRIBUTE_READONLY;
        if (roll < 20)
            return FILE_ATTRIBUTE_HIDDEN;
        if (roll < 23)
            return FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
        return FILE_ATTRIBUTE_NORMAL;
    }

    Hold HoldFor(DWORD attributes) {
        // Only normal files are held, so a case never combines a hold with special attributes on a
        // laid-out file. The chance is tested last and is drawn only if the other conditions allow
        // a hold, so changing the limit or the order shifts the later draws.
        if (attributes != FILE_ATTRIBUTE_NORMAL || m_heldFiles >= kMaxHeldFiles ||
            !m_random.Chance(10))
            return Hold::NotHeld;
        ++m_heldFiles;
        static const std::vector<Hold> holds = {Hold::NoSharing, Hold::ShareRead,
                                                Hold::ShareReadWrite, Hold::ShareAll};
        return m_random.Pick(holds);
    }

    std::vector<std::wstring> FoldersOf(Area area) {
        // The first entry is the area itself, which makes it a possible parent like any other
        // folder. PickTarget removes exactly this entry when it needs a real folder.
        std::vector<std::wstring> folders = {L""};
        for (const CatalogueEntry& entry : Catalogue(area))
            if (entry.folder)
                folders.push_back(entry.path);
        return folders;
    }

    // Folders come first so that the files can go into them. A parent is picked from those already
    // in the catalogue, so the list of planned folders names a parent before its children. Each
    // area gets 1 to 3 new folders and 2 to 6 new files.
    void LayOutArea(Area area) {
        const int folders = 1 + static_cast<int>(m_random.Below(3));
        for (int i = 0; i < folders; ++i) {
            const std::wstring parent = m_random.Chance(30) ? m_random.Pick(FoldersOf(area)) : L"";
            const std::wstring path = Join(parent, FreeName(area, parent, false));
            m_case.folders.push_back({area, path});
            Catalogue(area).push_back({path, true});
        }
        const int files = 2 + static_cast<int>(m_random.Below(5));
        for (int i = 0; i < files; ++i) {
            const std::wstring folder = m_random.Pick(FoldersOf(area));
            // Braced initialisers are evaluated from left to right, so the name is drawn before
            // the content. Separate function arguments would not promise that order.
            PlannedFile file{area, Join(folder, FreeName(area, folder)), Content()};
            file.attributes = Attributes();
            file.hold = HoldFor(file.attributes);
            // From here on the file is in the catalogue, so packages and earlier conflicts can
            // pick it as their destination.
            Catalogue(area).push_back({file.path, false, file.attributes, file.hold});
            m_case.files.push_back(file);
        }
    }

    // Temporary files of the kind a copy uses, left by someone: nobody names
    // them, so they must survive every run.
    void AddStrayTemporaries() {
        if (!m_random.Chance(50))
            return;
        const int count = 1 + static_cast<int>(m_random.Below(3));
        for (int i = 0; i < count; ++i) {
            static const std::vector<Area> areas = {Area::Install, Area::Dictionary,
                                                    Area::CommonData, Area::UserData};
            const Area area = m_random.Pick(areas);
            const std::wstring folder = m_random.Pick(FoldersOf(area));
            for (const wchar_t* name : {L"~stowlark.tmp", L"~stowlark1.tmp"}) {
                // Position 9 is the character after "~stowlark", so this tells the numbered name
                // from the plain one. The plain name is tried each time, the numbered one in 40
                // percent of the rounds.
                if (name[9] == L'1' && !m_random.Chance(40))
                    continue;
                // The same folder can be drawn in two rounds. The second round then finds the name
                // taken and must not plan the same file twice.
                if (!m_taken.insert(KeyOf(area, Join(folder, name))).second)
                    continue;
                m_case.files.push_back({area, Join(folder, name), Content(200)});
            }
        }
    }

    // An aside of an earlier run, or a product file of that name: nothing proves
    // it the program's own, so every run must leave it as it is.
    void AddStaleAsides(GeneratedCase& generated, CaseRandom& random) const {
        // Collected apart and appended at the end, because growing the case's file list inside the
        // loop over it would invalidate the iteration.
        std::vector<PlannedFile> asides;
        std::set<std::wstring> names;
        for (const PlannedFile& file : generated.files)
            names.insert(KeyOf(file.area, file.path));
        for (const PlannedFile& file : generated.files) {
            // Files in the update folder get no aside. They are passed over before the chance is
            // drawn, so they use nothing from the stream.
            if (file.area == Area::Update || !random.Chance(35))
                continue;
            PlannedFile aside{file.area, file.path + L"rename_file",
                              random.Bytes(100 + static_cast<size_t>(random.Below(400)))};
            // A planned file may already have the aside's name, perhaps in other letter case. One
            // path must not be planned with two contents, so the aside gives way.
            if (!names.insert(KeyOf(aside.area, aside.path)).second)
                continue;
            // An aside is read-only or held, not both: 40 percent are read-only, and 30 percent of
            // the others, 18 percent in all, are held.
            if (random.Chance(40))
                aside.attributes = FILE_ATTRIBUTE_READONLY;
            else if (random.Chance(30))
                aside.hold = random.Chance(50) ? Hold::NoSharing : Hold::ShareRead;
            asides.push_back(aside);
        }
        generated.files.insert(generated.files.end(), asides.begin(), asides.end());
    }

    std::wstring UpdateName(bool withCab) {
        // Drawn even when the next lines replace it. Moving it into an else branch would shift all
        // later draws of the seed.
        std::wstring name = FileName();
        if (withCab)
            name = Stem() + (m_random.Chance(50) ? L".cab" : L".cab.dat");
        // Cabinets are "v<n>.cab"; nothing else in the update folder begins so.
        if (!m_taken.insert(KeyOf(Area::Update, name)).second)
            return UpdateName(withCab);
        return name;
    }

    // Plants 0 to 2 files and remembers their names, so that MemberNameFor can later give a
    // cabinet member the name of a file that already lies in the update folder.
    void AddUpdateLeftovers() {
        const int count = static_cast<int>(m_random.Below(3));
        for (int i = 0; i < count; ++i) {
            const std::wstring name = UpdateName(m_random.Chance(20));
            m_case.files.push_back({Area::Update, name, Content(), Attributes()});
            m_updateNames.push_back(name);
        }
    }

    // An earlier list: sections file0.. and some of other names, whose sources
    // lie in the update folder, written with the case of the list or another.
    void AddEarlierConflicts() {
        if (!m_random.Chance(50))
            return;
        const int count = 1 + static_cast<int>(m_random.Below(4));
        static const std::vector<std::string> others = {"file7", "file12", "manual", "kept"};
        int numbered = 0;
        std::set<std::string> sections;
        for (int i = 0; i < count; ++i) {
            // The number advances only when a numbered section is drawn, so those run file0, file1
            // and so on without gaps. With at most four rounds they end at file3 and cannot meet
            // "file7" or "file12".
            std::string section =
                m_random.Chance(60) ? "file" + std::to_string(numbered++) : m_random.Pick(others);
            // Only the fixed names can be drawn twice. A repeat is dropped, so the list may be
            // shorter than the count.
            if (!sections.insert(section).second)
                continue;
            const std::wstring name = UpdateName(m_random.Chance(35));
            m_case.files.push_back({Area::Update, name, Content()});
            m_updateNames.push_back(name);
            static const std::vector<Area> areas = {Area::Install, Area::Dictionary,
                                                    Area::CommonData, Area::UserData};
            const Area area = m_random.Pick(areas);
            // Half of the destinations are catalogued files. The others are fresh names directly
            // in the area, which are not reserved and so may be used again by a later step.
            const std::wstring dst =
                m_random.Chance(50) ? m_random.Pick(FilesOf(area)) : FileName();
            m_case.earlierConflicts.push_back(
                {section, m_random.Chance(30) ? CaseVariant(name) : name, area, dst});
        }
    }

    // Used for the four product areas, where AddProductsOwnFiles guarantees at least one file, so
    // callers can pick from the result without checking for an empty list.
    std::vector<std::wstring> FilesOf(Area area) {
        std::vector<std::wstring> files;
        for (const CatalogueEntry& entry : Catalogue(area))
            if (!entry.folder)
                files.push_back(entry.path);
        return files;
    }

    // The bounds are cumulative: a roll of 21 gives type 0, 22 gives type 1 and 83 still gives
    // type 3. Rolls from 84 on give a type with no case of its own in BaseArea, which is then laid
    // out as a cabinet package like the other types except 3.
    int PickType() {
        const unsigned roll = static_cast<unsigned>(m_random.Below(100));
        if (roll < 22)
            return 0;
        if (roll < 34)
            return 1;
        if (roll < 50)
            return 4;
        if (roll < 66)
            return 5;
        if (roll < 74)
            return 6;
        if (roll < 84)
            return 3;
        static const std::vector<int> unknown = {2, 7, -1, 12, 100};
        return m_random.Pick(unknown);
    }

    // The target's path relative to the base folder of the package's type, as
    // the manifest will name it (before the ".cab" cut).
    std::wstring PickTarget(int type) {
        // The rolls split into existing files, new names in existing folders, folders that are not
        // planned, folders as targets, names with ".cab" in them, refused names, names under
        // "update" or "config", and new names at the top of the area.
        const Area base = BaseArea(type);
        const unsigned roll = static_cast<unsigned>(m_random.Below(100));
        const bool namedCopy = type == 4 || type == 5;
        if (roll < 40) {
            // An existing file; for the named copies often one of the install
            // folder, which the copy into the install folder then meets.
            const Area from = namedCopy && m_random.Chance(40) ? Area::Install : base;
            const std::wstring path = m_random.Pick(FilesOf(from));
            return m_random.Chance(30) ? CaseVariant(path) : path;
        }
        if (roll < 58) {
            const std::wstring folder = m_random.Pick(FoldersOf(base));
            return Join(folder, FreeName(base, folder));
        }
        if (roll < 64)
            return Join(L"missing" + Number(m_random.Below(100)), FileName());
        if (roll < 70) {
            std::vector<std::wstring> folders = FoldersOf(base);
            // Drops the empty entry for the area itself, since an empty target would name nothing.
            // The product's own files and LayOutArea leave real folders, and the check below
            // covers a list without them.
            folders.erase(folders.begin());
            if (folders.empty())
                return FileName();
            const std::wstring folder = m_random.Pick(folders);
            return m_random.Chance(50) ? folder : folder + L".cab";
        }
        if (roll < 76) {
            const std::wstring path = m_random.Pick(FilesOf(base));
            // One form gets the name of an existing file once ".cab" is cut off, the other has
            // ".cab" inside a longer extension.
            return m_random.Chance(50) ? path + L".cab" : Stem() + L".cabinet.dat";
        }
        if (roll < 86)
            return m_random.Pick(RefusedNames());
        if (roll < 90)
            return base == Area::Install ? L"update\\" + FileName() : L"config\\" + FileName();
        return FreeName(base, L"");
    }

    std::wstring MemberNameFor(int type, const std::wstring& target) {
        // Can be empty: "sub\.cab" is cut to "sub\", which has nothing after its last backslash.
        // The tests on it below keep an empty name out of the cabinet.
        const std::wstring own = LastComponent(CutAtCab(target));
        if (type == 4 || type == 5) {
            // For the named copies the member is usually called like the target, up to letter
            // case. The other 22 percent carry some unrelated name.
            if (m_random.Chance(78) && !own.empty())
                return CaseVariant(LastComponent(CutAtCab(LastComponent(target))));
            return FileName();
        }
        const unsigned roll = static_cast<unsigned>(m_random.Below(100));
        if (roll < 40 && !own.empty())
            return m_random.Chance(30) ? CaseVariant(own) : own;
        // Takes the name of a member from an earlier cabinet of this case, so two packages bring a
        // file of the same name, differing at most in case.
        if (roll < 55 && !m_memberNames.empty())
            return CaseVariant(m_random.Pick(m_memberNames));
        if (roll < 65 && !m_updateNames.empty())
            return CaseVariant(m_random.Pick(m_updateNames));
        if (roll < 72)
            return L"sub\\" + FileName();
        if (roll < 79)
            return m_random.Pick(RefusedMemberNames());
        if (roll < 86)
            return Stem() + L".cab." + Number(m_random.Below(10)) + L".dat";
        return FileName();
    }

    static bool IsRefusedMember(const std::wstring& name) {
        const auto& refused = RefusedMemberNames();
        return std::find(refused.begin(), refused.end(), name) != refused.end();
    }

    // A member name that no other file of the case has: a damaged cabinet may
    // or may not write part of it.
    std::wstring FreshMemberName() { return L"damaged" + Number(m_damaged++) + L".dat"; }

    // Draws the kind first, since it decides whether the wanted member name can be kept: 4 percent
    // are cut, 3 percent garbage, 3 percent missing. Of the rest, a refused member name calls for
    // a raw cabinet.
    PackageFile CabinetFor(const std::wstring& version, std::wstring member) {
        PackageFile file;
        file.version = version;
        const unsigned roll = static_cast<unsigned>(m_random.Below(100));
        if (roll < 4)
            file.kind = PackageFileKind::CutCabinet;
        else if (roll < 7)
            file.kind = PackageFileKind::Garbage;
        else if (roll < 10)
            file.kind = PackageFileKind::Missing;
        else if (IsRefusedMember(member))
            file.kind = PackageFileKind::RawCabinet;
        if (file.kind != PackageFileKind::Cabinet && file.kind != PackageFileKind::RawCabinet)
            member = FreshMemberName();
        PlannedMember planned{member, Content()};
        if (m_random.Chance(8))
            planned.attributes = 0x21; // stored read-only
        file.members.push_back(planned);
        // Only members of whole cabinets are offered to later packages. A damaged or missing
        // cabinet keeps the name it was given to itself.
        if (file.kind == PackageFileKind::Cabinet || file.kind == PackageFileKind::RawCabinet)
            m_memberNames.push_back(member);
        // Comes last because the bytes are made from the kind and the members set above.
        file.bytes = CabinetBytes(file);
        return file;
    }

    // Whole and cut cabinets are built as a file in a scratch folder and read back. Garbage and
    // missing files return before anything is built, a missing one with no bytes, so its true size
    // in the manifest is 0.
    std::string CabinetBytes(const PackageFile& file) {
        std::vector<CabinetMember> members;
        for (const PlannedMember& member : file.members)
            members.push_back(Member(WideToAnsi(member.name), member.content, member.attributes));
        TempFolder scratch("generated-cab");
        const std::string path = scratch / "made.cab";
        const bool raw = file.kind == PackageFileKind::RawCabinet;
        if (file.kind == PackageFileKind::Garbage)
            return "not a cabinet: " + m_random.Bytes(200);
        if (file.kind == PackageFileKind::Missing)
            return {};
        if (!(raw ? BuildRawCabinet(path, members) : BuildCabinet(path, members)))
            return {};
        std::string bytes = ReadFileOr(path, "");
        // Removes half of the member's content size from the end, and at least one byte: 3000
        // bytes of content cost the cabinet 1500, a single byte of content costs it 1.
        if (file.kind == PackageFileKind::CutCabinet)
            bytes.resize(bytes.size() - std::max<size_t>(1, file.members[0].content.size() / 2));
        return bytes;
    }

    PackageFile ProgramFor(const std::wstring& version) {
        PackageFile file;
        file.version = version;
        file.kind = PackageFileKind::Program;
        const unsigned roll = static_cast<unsigned>(m_random.Below(100));
        if (roll < 25)
            file.kind = PackageFileKind::NotAProgram;
        else if (roll < 30)
            file.kind = PackageFileKind::Missing;
        else if (!m_stayed && m_random.Chance(6)) {
            file.kind = PackageFileKind::StayingProgram;
            m_stayed = true;
        }
        switch (file.kind) {
        case PackageFileKind::Program:
            file.bytes = m_recordingProgram;
            break;
        case PackageFileKind::StayingProgram:
            file.bytes = m_stayingProgram;
            break;
        case PackageFileKind::NotAProgram:
            file.bytes = m_random.Bytes(300);
            break;
        // A missing program keeps its empty bytes.
        default:
            break;
        }
        return file;
    }

    std::wstring SectionName(int i) {
        std::wstring name = L"p" + Number(i);
        if (m_random.Chance(20))
            name += Piece();
        return name;
    }

    // The "v" and the package's number normally give each package a file of its own. In 5 percent
    // of the cases the version is a refused name instead, which AddPackage then turns into a
    // missing file.
    std::wstring VersionName(int i) {
        if (m_random.Chance(5))
            return m_random.Pick(RefusedNames());
        std::wstring version = L"v" + Number(i);
        if (m_random.Chance(25))
            version += L"-" + Piece();
        return version;
    }

    static std::wstring SizeText(long long size) { return std::to_wstring(size); }

    std::wstring WrongSize(size_t size) {
        static const std::vector<long long> offsets = {1, -1, 1000};
        if (m_random.Chance(30))
            return L"0";
        // Computed with a sign, so a file of 0 bytes with the offset -1 is given as "-1" and does
        // not wrap to a huge number.
        return SizeText(static_cast<long long>(size) + m_random.Pick(offsets));
    }

    void AddChecksum(ManifestSection& section, const std::string& bytes) {
        if (!m_random.Chance(25))
            return;
        // One in five digests is taken over the content with one more byte, so it is well formed
        // but does not match the file.
        std::string hex = Sha256Hex(m_random.Chance(80) ? bytes : bytes + "x");
        if (m_random.Chance(30))
            std::transform(hex.begin(), hex.end(), hex.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
        section.keys.push_back({"sha256", Wide(hex)});
    }

    // Two versions that differ only in letter case name one file on Windows:
    // a later package of such a version shares the earlier one's file.
    const PackageFile* FileOfVersion(const std::wstring& version) const {
        // The pointer returned points into the vector of package files and is invalid once another
        // file is added. Callers look the version up again after adding one.
        for (const PackageFile& candidate : m_case.packageFiles) {
            if (CompareStringOrdinal(candidate.version.data(),
                                     static_cast<int>(candidate.version.size()), version.data(),
                                     static_cast<int>(version.size()), TRUE) == CSTR_EQUAL)
                return &candidate;
        }
        return nullptr;
    }

    // Draws one manifest section and, unless its version already has one, the package file behind
    // it. Type 3 carries a program and has no target name; every other type carries a cabinet
    // whose member is chosen to suit the target.
    void AddPackage(int i) {
        const int type = PickType();
        ManifestSection section;
        section.name = SectionName(i);
        std::wstring version = VersionName(i);
        std::wstring path;
        std::wstring name;
        const PackageFile* file = nullptr;
        if (type == 3) {
            if (m_random.Chance(20))
                path = L"tools" + Number(m_random.Below(3)) + L"\\";
            // A version that already has a file keeps it, whatever kind it is, so two sections can
            // share one package file.
            if (FileOfVersion(version) == nullptr)
                m_case.packageFiles.push_back(ProgramFor(version));
        } else {
            const std::wstring target = PickTarget(type);
            const bool reuse = !m_cabinetVersions.empty() && m_random.Chance(4);
            // Part of the target's folders in `path`, the rest in `name`.
            const std::wstring folder = FolderOf(target);
            // Both forms describe the same target: "data\words.idx" becomes path "data\" with name
            // "words.idx", or stays whole in the name with an empty path.
            if (!folder.empty() && m_random.Chance(60)) {
                path = folder + L"\\";
                name = LastComponent(target);
            } else {
                name = target;
            }
            if (reuse) {
                version = m_random.Pick(m_cabinetVersions);
            } else if (FileOfVersion(version) == nullptr) {
                m_case.packageFiles.push_back(CabinetFor(version, MemberNameFor(type, target)));
                // Only plain versions are offered for reuse, because the file of any other is
                // turned into a missing one below.
                if (IsPlainName(version))
                    m_cabinetVersions.push_back(version);
            }
        }
        // A version the rules refuse names no file that could be laid out.
        if (!IsPlainName(version) && FileOfVersion(version) == &m_case.packageFiles.back()) {
            m_case.packageFiles.back().kind = PackageFileKind::Missing;
            m_case.packageFiles.back().bytes.clear();
        }
        // Looked up only now, because adding a package file above may have moved the vector's
        // elements.
        file = FileOfVersion(version);
        section.keys.push_back({"version", version});
        // An empty value is written as an empty key in some cases and left out in others, so both
        // spellings occur.
        if (!name.empty() || m_random.Chance(70))
            section.keys.push_back({"name", name});
        if (!path.empty() || m_random.Chance(50))
            section.keys.push_back({"path", path});
        section.keys.push_back({"type", std::to_wstring(type)});
        const size_t size = file != nullptr ? file->bytes.size() : 0;
        // The true size is that of the bytes as laid out. A cut cabinet therefore usually states
        // its cut length, and the size alone does not give the damage away.
        section.keys.push_back({"size", m_random.Chance(88) ? SizeText(size) : WrongSize(size)});
        if (file != nullptr)
            AddChecksum(section, file->bytes);
        if (m_random.Chance(20))
            section.keys.push_back({"desc", L"package " + Number(i)});
        // An index equal to the number of keys means that nothing is split off. One less moves
        // just the last key to a second section of the same name: with 5 keys the index is 4, and
        // the fifth key goes to the end of the manifest.
        section.secondPartFrom = m_random.Chance(6) ? section.keys.size() - 1 : section.keys.size();
        m_case.sections.push_back(section);
    }

    void AddSectionsThatAreNoPackage() {
        // The closing number equals the number of keys, so these sections are written in one
        // piece.
        if (m_random.Chance(15))
            m_case.sections.push_back({L"notes", {{"desc", L"no version, no package"}}, 1});
        if (m_random.Chance(10))
            m_case.sections.push_back({L"empty", {{"version", L""}, {"type", L"0"}}, 2});
    }

    CaseRandom m_random;
    std::vector<std::wstring> m_pieces;
    GeneratedCase m_case;
    std::map<Area, std::vector<CatalogueEntry>> m_catalogue;
    // Keys from KeyOf for names already in use or promised, the update folder included. Targets
    // drawn with FreeName stay reserved here even though no file is planned for them.
    std::set<std::wstring> m_taken;
    // Files lying in the update folder before the run, as spelled there; cabinet members may be
    // named after them.
    std::vector<std::wstring> m_updateNames;
    std::vector<std::wstring> m_memberNames;
    std::vector<std::wstring> m_cabinetVersions;
    std::string m_recordingProgram;
    std::string m_stayingProgram;
    int m_heldFiles = 0;
    // Numbers the members of damaged and missing cabinets, so that no two of them share a name.
    int m_damaged = 0;
    bool m_stayed = false;
};

} // namespace

// Compares the key exactly, case included, and returns the first match. Null means the key is
// absent, which callers can tell from a key with an empty value. The pointer is valid only as long
// as the section's keys stay unchanged.
const std::wstring* ManifestSection::Find(const std::string& key) const {
    for (const auto& [name, value] : keys)
        if (name == key)
            return &value;
    return nullptr;
}

// Manifest values and cabinet member names go through this conversion to the system's ANSI code
// page, so those bytes depend on the machine. Describe converts names with Utf8 instead.
std::string Narrow(const std::wstring& text) {
    return WideToAnsi(text);
}

std::wstring Wide(const std::string& text) {
    return AnsiToWide(text);
}

std::string Utf8(const std::wstring& text) {
    return WideToUtf8(text);
}

// Writes all sections in order and then, after the last one, the split-off keys under a repeated
// header. If p1 of p0, p1 and p2 is split, the result is p0, p1, p2 and p1 again, so a reader has
// to merge sections of the same name.
std::string ManifestBytes(const GeneratedCase& generated) {
    std::string first;
    std::string second;
    for (const ManifestSection& section : generated.sections) {
        const std::string header = "[" + Narrow(section.name) + "]\r\n";
        first += header;
        for (size_t i = 0; i < section.secondPartFrom && i < section.keys.size(); ++i)
            first += section.keys[i].first + "=" + Narrow(section.keys[i].second) + "\r\n";
        if (section.secondPartFrom >= section.keys.size())
            continue;
        second += header;
        for (size_t i = section.secondPartFrom; i < section.keys.size(); ++i)
            second += section.keys[i].first + "=" + Narrow(section.keys[i].second) + "\r\n";
    }
    return first + second;
}

// Without a default case a compiler can warn when an enumerator is added but not named here. The
// final return answers for a value outside the enumeration; HoldName and KindName work the same
// way.
const char* AreaName(Area area) {
    switch (area) {
    case Area::Install:
        return "install";
    case Area::Dictionary:
        return "dictionary";
    case Area::CommonData:
        return "all users";
    case Area::UserData:
        return "user";
    case Area::Update:
        return "update";
    }
    return "?";
}

const char* HoldName(Hold hold) {
    switch (hold) {
    case Hold::NotHeld:
        return "not held";
    case Hold::NoSharing:
        return "held without sharing";
    case Hold::ShareRead:
        return "held sharing read";
    case Hold::ShareReadWrite:
        return "held sharing read+write";
    case Hold::ShareAll:
        return "held sharing read+write+delete";
    }
    return "?";
}

const char* KindName(PackageFileKind kind) {
    switch (kind) {
    case PackageFileKind::Cabinet:
        return "cabinet";
    case PackageFileKind::RawCabinet:
        return "raw cabinet";
    case PackageFileKind::CutCabinet:
        return "cut cabinet";
    case PackageFileKind::Garbage:
        return "no cabinet";
    case PackageFileKind::Missing:
        return "missing";
    case PackageFileKind::Program:
        return "program";
    case PackageFileKind::NotAProgram:
        return "not a program";
    case PackageFileKind::StayingProgram:
        return "staying program";
    }
    return "?";
}

// Gives the seed and the code page first, since both are needed to get the same case again. The
// manifest bytes are converted from ANSI so that the whole text is UTF-8.
std::string Describe(const GeneratedCase& generated) {
    std::string text = "seed " + std::to_string(generated.seed) + " under code page " +
                       std::to_string(generated.codePage) +
                       (generated.manifestReadOnly ? "\nmanifest (read-only" : "\nmanifest (") +
                       "as UTF-8):\n" + AnsiToUtf8(ManifestBytes(generated)) + "package files:\n";
    for (const PackageFile& file : generated.packageFiles) {
        text += "  " + Utf8(file.version) + ".cab: " + KindName(file.kind) + ", " +
                std::to_string(file.bytes.size()) + " bytes";
        for (const PlannedMember& member : file.members)
            text += ", member \"" + Utf8(member.name) + "\" (" +
                    std::to_string(member.content.size()) + " bytes, attributes " +
                    std::to_string(member.attributes) + ")";
        text += "\n";
    }
    text += "planted files:\n";
    for (const PlannedFile& file : generated.files)
        text += "  " + std::string(AreaName(file.area)) + ": " + Utf8(file.path) + " (attributes " +
                std::to_string(file.attributes) + ", " + HoldName(file.hold) + ")\n";
    for (const PlannedFolder& folder : generated.folders)
        text += "  " + std::string(AreaName(folder.area)) + ": " + Utf8(folder.path) + "\\\n";
    for (const EarlierConflict& conflict : generated.earlierConflicts)
        text += "earlier conflict [" + conflict.section + "] src update\\" +
                Utf8(conflict.srcName) + " dst " + AreaName(conflict.dstArea) + ": " +
                Utf8(conflict.dstPath) + "\n";
    // CaseBuilder adds no journal, alias or link entries, so these loops print something only when
    // a caller has put such entries into the case.
    for (const auto& [area, path] : generated.journalled)
        text += "the journal records the temporary file " + std::string(AreaName(area)) + ": " +
                Utf8(path) + "\n";
    for (const std::wstring& name : generated.journalledSuperseded)
        text += "the journal records update\\" + Utf8(name) + " as a superseded source\n";
    for (const auto& [alias, longName] : generated.updateAliases)
        text += "update\\" + Utf8(alias) + " is the alias of update\\" + Utf8(longName) +
                ", the only member of " + Utf8(generated.aliasedPackage) + ".cab\n";
    // An empty path means that the area's folder itself is the link.
    for (const PlannedLink& link : generated.links)
        text += "a link to a folder outside the product in place of " +
                std::string(AreaName(link.area)) + ": " +
                (link.path.empty() ? std::string("(the folder itself)") : Utf8(link.path)) + "\n";
    if (generated.conflictListHold != Hold::NotHeld)
        text += "the conflict list held during the run: " +
                std::string(HoldName(generated.conflictListHold)) + "\n";
    return text;
}

// Drawn from a stream of its own, so that every other draw of a seed stays.
static bool DrawManifestReadOnly(std::uint64_t seed) {
    return CaseRandom(seed ^ 0x726561646F6E6C79ULL).Chance(25);
}

GeneratedCase Generate(std::uint64_t seed) {
    GeneratedCase generated = CaseBuilder(seed).Build();
    generated.manifestReadOnly = DrawManifestReadOnly(seed);
    return generated;
}

// For one seed this differs from Generate only in the stale asides and the hold on the conflict
// list. The read-only flag is drawn from the same separate stream in both, so it agrees as well.
GeneratedCase GenerateWithLeftovers(std::uint64_t seed) {
    GeneratedCase generated = CaseBuilder(seed).BuildWithLeftovers();
    generated.manifestReadOnly = DrawManifestReadOnly(seed);
    return generated;
}

} // namespace generated
