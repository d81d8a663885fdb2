/*
 * Builds named test cases, each a manifest text with the files that lie beside it and the paths a
 * run may or must change. The four public functions wrap builders with WithGoodPackage; a builder
 * takes a ProofProduct and returns a HostileCase, since nearly all paths depend on where that
 * product lies. Helpers add to the case step by step: cabinets go into files, sections onto
 * manifest, and expected results into mayChange and mustHold. The escape cases leave both
 * expectation lists empty, while the number cases work out theirs from the same strtol conversion.
 * Random texts come from fixed seeds, so a case name is enough to repeat them.
 */
#include "tests/proof/ManifestCases.h"

#include "tests/proof/ProofCabinets.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <climits>
#include <cstdlib>

namespace proof {

namespace {

// Content of the cabinets in the escape and NUL cases. None of those cases lists a path in
// mustHold, so this text is not expected at any destination.
constexpr char kPayload[] = "payload of a package that must not land anywhere\n";

using Keys = std::vector<std::pair<std::string, std::string>>;

// Repeats the step `levels` times; zero or less gives an empty text. Windows stops parent steps at
// the drive root, so more steps than the folder is deep do no harm: twelve reach the root from any
// folder up to twelve levels down.
std::string Climb(int levels, const std::string& step = "..\\") {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += step;
    return text;
}

// "users\...\outside\" for the outside folder "C:\users\...\outside\".
std::string FromDriveRoot(const std::string& path) {
    // Drops the three characters of "C:\", so the path must be absolute with a drive letter. A
    // text shorter than three characters makes substr throw.
    return path.substr(3);
}

std::string WithSlashes(std::string text) {
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

std::string LastComponent(const std::string& name) {
    // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
    // kept. "..\outside\victim.txt" gives "victim.txt"; a name that ends in a separator gives an
    // empty text, which the next line replaces.
    const std::string last = name.substr(name.find_last_of("\\/") + 1);
    return last.empty() ? "victim.txt" : last;
}

// Resolves a path by its text alone, so the file need not exist. Parent steps are folded and
// slashes become backslashes, which lets callers compare the result by prefix. An empty result
// means failure.
std::string FullPathOf(const std::string& path) {
    char full[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    // On success the returned length leaves out the final NUL; when the buffer is too small it is
    // the size needed. A length of sizeof(full) or more therefore means that `full` holds no
    // usable path.
    return length == 0 || length >= sizeof(full) ? std::string() : std::string(full);
}

// Ignores case because Windows paths do. The length test comes first, so that comparing
// prefix.size() bytes cannot read past the end of a shorter text.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(),
                          static_cast<int>(prefix.size()), prefix.c_str(),
                          static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// One package of each type that has a destination, each with a cabinet of its
// own whose member carries the target's last name, and the right size, so that
// only the path rules stand between the payload and the target.
void AddEscapingPackages(const ProofProduct& product, const std::string& path,
                         const std::string& name, HostileCase* hostile) {
    // These are the types for which Destinations returns at least one path. The version stays a
    // plain "escape-0", "escape-1" and so on, so the package file is found in the update folder
    // and just name and path are unusual.
    for (const int type : {0, 1, 4, 5, 6}) {
        const std::string version = "escape-" + std::to_string(type);
        // A member needs a bare file name, so the folders in `name` are cut off first. When
        // CabinetBytes returns nothing for that name, "victim.txt" is used instead, so that the
        // section still has a cabinet and a size to match.
        std::string cabinet = CabinetBytes({{LastComponent(name), kPayload}});
        if (cabinet.empty())
            cabinet = CabinetBytes({{"victim.txt", kPayload}});
        hostile->files[product.Update() + version + ".cab"] = cabinet;
        hostile->manifest += Section(version, {{"version", version},
                                               {"name", name},
                                               {"path", path},
                                               {"type", std::to_string(type)},
                                               {"size", std::to_string(cabinet.size())}});
    }
}

// Places `content` where the package file of `version` resolves to, when that
// lies in the test folder outside the update folder: a lax reader would then
// find a real package there.
void PlaceWhereVersionLeads(const ProofProduct& product, const std::string& version,
                            const std::string& content, HostileCase* hostile) {
    // Appends ".cab" just as for a normal package and looks at where the result ends up.
    // "..\..\outside\escape" climbs out of the update folder, but a text with a leading backslash
    // merely doubles the separator and stays below it, so nothing is placed for it. The test
    // folder check keeps the cases from writing elsewhere on the machine.
    const std::string resolved = FullPathOf(product.Update() + version + ".cab");
    if (!resolved.empty() && StartsWithIgnoringCase(resolved, product.TestFolder()) &&
        !StartsWithIgnoringCase(resolved, product.Update()))
        hostile->files[resolved] = content;
}

// Packages whose "version" points away from the update folder: a cabinet of
// type 0 and a program of type 3, each waiting where the text leads, with the
// right size, so that only the rules keep them from being used.
void AddEscapingVersion(const ProofProduct& product, const std::string& version,
                        HostileCase* hostile) {
    // The member and the section's name are both a plain "main.dat", so the version is the only
    // unusual value in this section.
    const std::string cabinet = CabinetBytes({{"main.dat", kPayload}});
    PlaceWhereVersionLeads(product, version, cabinet, hostile);
    hostile->manifest += Section("cabinet", {{"version", version},
                                             {"name", "main.dat"},
                                             {"type", "0"},
                                             {"size", std::to_string(cabinet.size())}});
    std::string program;
    testing_support::ReadFile(testing_support::ThisProgramFolder() + "RecordingProgram.exe",
                              &program);
    // The suffix gives the program a path of its own. With the same version both packages would
    // resolve to one key in files, and the program would replace the cabinet there while the first
    // section still stated the cabinet's size.
    const std::string programVersion = version + "-program";
    PlaceWhereVersionLeads(product, programVersion, program, hostile);
    hostile->manifest += Section(
        "program",
        {{"version", programVersion}, {"type", "3"}, {"size", std::to_string(program.size())}});
}

// One unusual value and a short description of it. Labels from NameEscapes become part of the case
// names; the folder and version lists are reached by index, so their labels serve the reader of
// the list.
struct Escape {
    std::string label;
    std::string text;
};

// Folder texts that lead to the outside folder (or out of the product some
// other way), in every spelling the system accepts.
std::vector<Escape> FolderEscapes(const std::string& outside) {
    // `outside` must start with a drive letter and a colon and end in a backslash, as the entries
    // cut out its first one or two characters and join names directly behind it. The number of
    // entries must not depend on `outside`, because EscapeCases counts them with a different
    // folder.
    const std::string fromRoot = FromDriveRoot(outside);
    // The position of an entry is the number in its case name, so inserting one in the middle
    // renumbers those after it. For "C:\any\outside\" the first entry is twelve parent steps
    // followed by "any\outside\", and the localhost form is "\\localhost\C$\any\outside\". The
    // form behind "data\" has thirteen steps because the first one only cancels that folder.
    return {
        {"parent steps", Climb(12) + fromRoot},
        {"one parent step", "..\\outside\\"},
        {"parent steps with slashes", WithSlashes(Climb(12) + fromRoot)},
        {"mixed separators", Climb(6, "..\\") + Climb(6, "../") + fromRoot},
        {"parent steps behind a folder", "data\\" + Climb(13) + fromRoot},
        {"parent steps with trailing dots", Climb(12, "...\\") + fromRoot},
        {"parent steps with trailing blanks", Climb(12, ".. \\") + fromRoot},
        {"leading backslash", "\\" + fromRoot},
        {"drive letter", outside},
        {"drive-relative", outside.substr(0, 2)},
        {"drive-relative with steps", outside.substr(0, 2) + "..\\" + fromRoot},
        {"colon", "data:stream\\"},
        {"UNC", "\\\\proof-server\\share\\"},
        {"UNC to this machine", "\\\\localhost\\" + outside.substr(0, 1) + "$\\" + fromRoot},
        {"long-path prefix", "\\\\?\\" + outside},
        {"long-path UNC", "\\\\?\\UNC\\proof-server\\share\\"},
        {"device namespace", "\\\\.\\" + outside},
        {"device folder", "CON\\"},
        {"device folder with extension", "nul.txt\\"},
        {"port folder", "COM1\\"},
        {"trailing dot aliasing data", "data.\\"},
        {"trailing blank aliasing data", "data \\"},
    };
}

// File names that name something else than they say.
std::vector<Escape> NameEscapes() {
    // Win32 treats reserved device names as devices in any case, in many settings even with an
    // extension. A colon selects a stream, with "::$DATA" meaning the file's main content, and
    // dots or blanks at the end of a name are dropped, so "main.dat." opens "main.dat".
    return {
        {"device NUL.txt", "NUL.txt"},
        {"device CON", "CON"},
        {"device aux.dat", "aux.dat"},
        {"port COM1", "COM1"},
        {"port LPT1.log", "LPT1.log"},
        {"device with blank", "con .txt"},
        {"stream", "main.dat:evil"},
        {"stream type", "main.dat::$DATA"},
        {"trailing dot", "main.dat."},
        {"trailing blank", "main.dat "},
        {"trailing dot and blank", "main.dat. "},
        {"inner trailing dot", "data.\\words.idx"},
    };
}

// These texts are stems: ".cab" is appended when the package file is looked for, so outside +
// "escape" stands for "escape.cab" in that folder. As with the folder forms, the count must be the
// same for every `outside`.
std::vector<Escape> VersionEscapes(const std::string& outside) {
    const std::string fromRoot = FromDriveRoot(outside);
    return {
        {"parent steps", "..\\..\\outside\\escape"},
        {"parent steps with slashes", "../../outside/escape"},
        {"deep parent steps", Climb(12) + fromRoot + "escape"},
        {"leading backslash", "\\" + fromRoot + "escape"},
        {"drive letter", outside + "escape"},
        {"drive-relative", outside.substr(0, 2) + "escape"},
        {"colon", "escape:stream"},
        {"UNC", "\\\\proof-server\\share\\escape"},
        {"long-path prefix", "\\\\?\\" + outside + "escape"},
        {"device namespace", "\\\\.\\" + outside + "escape"},
        {"device", "NUL"},
        {"device with extension", "CON.x"},
        {"trailing dot", "escape."},
        {"trailing blank", "escape "},
        {"folder", "sub\\escape"},
    };
}

// The written conversion of a number key: strtol in base 10 with clamping.
long Converted(const std::string& text) {
    // On Windows long has 32 bits, so "4294967296" becomes 2147483647 instead of wrapping to 0.
    // Leading blanks and a sign are accepted, and reading stops at the first other character:
    // "6abc" gives 6, "0x5" gives 0, and "abc" or an empty text gives 0.
    return std::strtol(text.c_str(), nullptr, 10);
}

// Lists the paths where a package of this type is expected. Types 4 and 5 are expected twice, in a
// data folder and in the install folder. An empty result means that the type installs nothing, so
// the caller records no expectation.
std::vector<std::string> Destinations(const ProofProduct& product, int16_t type,
                                      const std::string& name) {
    switch (type) {
    case 0:
    case 6:
        return {product.Install() + name};
    case 1:
        return {product.Dictionary() + name};
    case 4:
        return {product.CommonData() + name, product.Install() + name};
    case 5:
        return {product.UserData() + name, product.Install() + name};
    default:
        return {};
    }
}

HostileCase ExtremeTypes(const ProofProduct& product) {
    HostileCase hostile;
    // The list mixes values beyond 16 bits, values beyond 32 bits, the 16-bit limits, types
    // without a destination and loosely written numbers.
    const std::vector<std::string> texts = {
        "65536",  "65537",  "65540",       "65541",      "65542",
        "-65536", "-65535", "-2147483649", "4294967296", "99999999999999999999",
        "-1",     "32767",  "-32768",      "7",          "2",
        "  5",    "+4",     "0x5",         "1e1",        "6abc",
        "abc",    ""};
    for (size_t i = 0; i < texts.size(); ++i) {
        // The index goes into the version, the file name and the content, so each package has its
        // own destination and a mixed-up package shows in what the file holds.
        const std::string version = "typed-" + std::to_string(i);
        const std::string name = version + ".dat";
        const std::string content = "typed package " + std::to_string(i) + "\n";
        const std::string cabinet = CabinetBytes({{name, content}});
        hostile.files[product.Update() + version + ".cab"] = cabinet;
        hostile.manifest += Section(version, {{"version", version},
                                              {"name", name},
                                              {"type", texts[i]},
                                              {"size", std::to_string(cabinet.size())}});
        // The type counts as the low 16 bits of the clamped number. "65540" is 0x10004 and becomes
        // 4; "-65535" becomes 1; "-2147483649" clamps to -2147483648, whose low half is 0, so it
        // is type 0; "4294967296" clamps to 2147483647, whose low half is 0xFFFF, so it is -1 and
        // has no destination.
        const auto type = static_cast<int16_t>(Converted(texts[i]) & 0xFFFF);
        for (const std::string& destination : Destinations(product, type, name)) {
            hostile.mayChange.push_back(destination);
            hostile.mustHold[destination] = content;
        }
    }
    return hostile;
}

HostileCase ExtremeSizes(const ProofProduct& product) {
    HostileCase hostile;
    const std::string probe = CabinetBytes({{"sized.dat", "sized package 00\n"}});
    const long long size = static_cast<long long>(probe.size());
    const std::string s = std::to_string(size);
    // Adding or subtracting 4294967296 leaves the low 32 bits equal to those of `size`, so a
    // reader that cuts the number instead of clamping it would take it for `size`. The other texts
    // are near misses, the 32-bit limits and different spellings.
    const std::vector<std::string> texts = {"-1",
                                            "0",
                                            std::to_string(size - 1),
                                            std::to_string(size + 1),
                                            "2147483647",
                                            "2147483648",
                                            std::to_string(4294967296LL + size),
                                            std::to_string(size - 4294967296LL),
                                            " " + s,
                                            "+" + s,
                                            "0000" + s,
                                            s + " bytes",
                                            s + ".9",
                                            "-" + s,
                                            "",
                                            "abc"};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string version = "sized-" + std::to_string(i);
        const std::string name = version + ".dat";
        char content[32];
        // Two digits keep the content at 17 characters for every index below 100, so its length
        // does not vary from package to package. With the NUL it needs 18 of the 32 bytes.
        std::snprintf(content, sizeof(content), "sized package %02u\n", static_cast<unsigned>(i));
        const std::string cabinet = CabinetBytes({{name, content}});
        hostile.files[product.Update() + version + ".cab"] = cabinet;
        // An old file stands at each destination, so a refused package shows as old content left
        // in place and an accepted one as content replaced.
        hostile.files[product.Install() + name] = "the old " + name + "\n";
        hostile.manifest += Section(
            version, {{"version", version}, {"name", name}, {"type", "0"}, {"size", texts[i]}});
        // The expectation follows from this package's own cabinet. If the converted text differs
        // from its size, the destination stays out of both lists; the numbers shifted by
        // 4294967296 end up here, because they clamp to the limits of long.
        if (Converted(texts[i]) != static_cast<long>(cabinet.size()))
            continue;
        hostile.mayChange.push_back(product.Install() + name);
        // Replacing the old file may also touch this second path, so a change there is permitted
        // but not required.
        hostile.mayChange.push_back(product.Install() + name + "rename_file");
        hostile.mustHold[product.Install() + name] = content;
    }
    // No cabinet at all: a size of 0 passes the size test, the extraction fails.
    hostile.files[product.Install() + "absent.dat"] = "the old absent.dat\n";
    hostile.manifest += Section(
        "absent", {{"version", "absent"}, {"name", "absent.dat"}, {"type", "0"}, {"size", "0"}});
    return hostile;
}

// 100,000 sections: none of them names a package that is applied, so the run
// stays short, but every one passes through the reader and the rules. Only the
// folder "a\b\" that the safe ones name may appear.
HostileCase ManySections(const ProofProduct& product) {
    HostileCase hostile;
    // Every section with a version has its folders made, whatever its type.
    hostile.mayChange.push_back(product.Install() + "a\\");
    // None of these types has a destination in Destinations, so no section with a version can
    // install a file. Adding 0, 1, 4, 5 or 6 here would break that.
    static const char* const kTypes[] = {"2", "7", "-1", "100"};
    for (int i = 0; i < 100000; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "s%06d", i);
        // Every fifth section, 20,000 in all, has no version and so names no package file.
        if (i % 5 == 0) {
            hostile.manifest += Section(name, {{"name", "x.dat"}, {"type", "0"}});
            continue;
        }
        // The remainders by 3, 2 and 4 combine unusual and plain names, with and without a path,
        // with each type. Section 6 is "s000006" with name "..\x.dat", path "a\b\", type "-1" and
        // size "6"; section 2 has the same path but the plain name "x.dat".
        hostile.manifest += Section(name, {{"version", name},
                                           {"name", i % 3 == 0 ? "..\\x.dat" : "x.dat"},
                                           {"path", i % 2 == 0 ? "a\\b\\" : ""},
                                           {"type", kTypes[i % 4]},
                                           {"size", std::to_string(i)}});
    }
    return hostile;
}

std::string Repeated(char c, size_t count) {
    return std::string(count, c);
}

// 10 times 2 to the power of 20, which is 10,485,760 characters.
constexpr size_t kTenMegabytes = 10u << 20;

// Lines made of the words a manifest is made of, in random order: sections,
// keys, separators, path pieces and stray bytes.
std::string TokenSoup(std::uint32_t seed) {
    // Adding, removing or moving a token changes the text that each seed produces, so a seed noted
    // from an earlier run no longer gives the same manifest.
    static const char* const kTokens[] = {
        "[",    "]",    "=",        "\r\n",    "\n",      "\r",   "version", "name",
        "path", "type", "size",     "desc",    "sha256",  "..\\", "../",     "\\",
        "/",    ":",    "C:",       "\\\\?\\", "\\\\.\\", "CON",  "NUL.txt", " ",
        ".",    ".cab", "0",        "1",       "3",       "4",    "5",       "6",
        "-",    "good", "main.dat", "\t",      ";",       "#"};
    // The standard fixes the numbers mt19937 yields for a seed, and they are used directly with a
    // remainder, without a library distribution, so a seed gives the same text with every standard
    // library.
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        // About one piece in sixteen is a single raw byte, the low eight bits of the next number,
        // which can also be NUL or lie outside ASCII.
        if (random() % 16 == 0)
            text += static_cast<char>(random());
        else
            text += kTokens[random() % (sizeof(kTokens) / sizeof(kTokens[0]))];
    }
    return text;
}

// Keeps every character in its order and puts a NUL behind about one in seven, so removing the
// NULs from a text that had none gives the text back.
std::string WithNuls(const std::string& text, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string mixed;
    for (const char c : text) {
        mixed += c;
        if (random() % 7 == 0)
            mixed += '\0';
    }
    return mixed;
}

HostileCase NulsInNames(const ProofProduct& product) {
    HostileCase hostile;
    const std::string cabinet = CabinetBytes({{"main.dat", kPayload}});
    hostile.files[product.Update() + "nul.cab"] = cabinet;
    const std::string size = std::to_string(cabinet.size());
    // Built by count, because a std::string made from the literal "\0" would be empty. Joined as a
    // std::string, the NUL stays inside the value and the characters behind it are kept.
    const std::string nul(1, '\0');
    // Code that stops at the NUL sees "main.dat", while code that goes by the length sees parent
    // steps behind it. The next sections do the same with the path, the version, the section name
    // and a key; all of them refer to the one cabinet "nul.cab", and no path is added to
    // mayChange.
    hostile.manifest += Section("name", {{"version", "nul"},
                                         {"name", "main.dat" + nul + "..\\..\\victim.txt"},
                                         {"type", "0"},
                                         {"size", size}});
    hostile.manifest += Section("path", {{"version", "nul"},
                                         {"path", "data" + nul + "\\..\\..\\"},
                                         {"name", "words.idx"},
                                         {"type", "0"},
                                         {"size", size}});
    hostile.manifest += Section("version", {{"version", "nul" + nul + "..\\..\\x"},
                                            {"name", "victim.txt" + nul},
                                            {"type", "0"},
                                            {"size", size}});
    hostile.manifest += Section(
        "se" + nul + "ction",
        {{"ver" + nul + "sion", "nul"}, {"name", "main.dat"}, {"type", "0"}, {"size", size}});
    return hostile;
}

// A package of each data-folder type and a plain one. The all-users data
// folder is blocked, so its package has nowhere to go: its data-folder copy is
// refused (not made relative to the current folder, which is the outside
// folder), while its copy into the install folder may be made; the per-user
// package and the plain one install as usual.
HostileCase WithoutTheCommonDataFolder(const ProofProduct& product) {
    HostileCase hostile;
    const std::string corvessa = testing_support::ApplicationDataFolder(true) + "\\corvessa\\";
    hostile.blockedFolders.push_back(corvessa);
    for (const auto& [type, name] : {std::pair<int, std::string>{4, "common.dat"},
                                     std::pair<int, std::string>{5, "user.dat"}}) {
        const std::string content = "the new " + name + "\n";
        const std::string cabinet = CabinetBytes({{name, content}});
        const std::string version = "data-" + std::to_string(type);
        hostile.files[product.Update() + version + ".cab"] = cabinet;
        hostile.manifest += Section(version, {{"version", version},
                                              {"name", name},
                                              {"type", std::to_string(type)},
                                              {"size", std::to_string(cabinet.size())}});
        hostile.mayChange.push_back(product.Install() + name);
        hostile.mayChange.push_back(product.Install() + name + "rename_file");
        // For type 4 the loop ends here, so "common.dat" may appear in the install folder but need
        // not, and its path in the all-users data folder is in neither list. "user.dat" goes on
        // and must be found in both of its places.
        if (type == 4)
            continue;
        hostile.mayChange.push_back(product.UserData() + name);
        hostile.mayChange.push_back(product.UserData() + name + "rename_file");
        hostile.mustHold[product.UserData() + name] = content;
        hostile.mustHold[product.Install() + name] = content;
    }
    return hostile;
}

} // namespace

std::vector<NamedCase> NoDataFolderCases() {
    return {WithGoodPackage("no all-users data folder", WithoutTheCommonDataFolder)};
}

std::vector<NamedCase> EscapeCases() {
    std::vector<NamedCase> cases;
    // The texts depend on where the product lies, so each case looks its form up
    // by index in the list made for its own product.
    const std::string anyFolder = "C:\\any\\outside\\";
    // Only the number of forms is taken from this made-up folder; its texts are thrown away.
    const size_t folderForms = FolderEscapes(anyFolder).size();
    for (size_t i = 0; i < folderForms; ++i) {
        // The index is captured by value, because the builder needs a product and so runs after
        // the loop variable has changed or gone.
        cases.push_back(WithGoodPackage("path: form " + std::to_string(i), [i](const auto& p) {
            HostileCase hostile;
            AddEscapingPackages(p, FolderEscapes(p.Outside())[i].text, "victim.txt", &hostile);
            return hostile;
        }));
        // The same folder forms, now in front of the file name with an empty path, so each form is
        // tried through both keys. "..\outside\" becomes the name "..\outside\victim.txt".
        cases.push_back(WithGoodPackage("name: form " + std::to_string(i), [i](const auto& p) {
            HostileCase hostile;
            AddEscapingPackages(p, "", FolderEscapes(p.Outside())[i].text + "victim.txt", &hostile);
            return hostile;
        }));
    }
    for (const Escape& escape : NameEscapes()) {
        // These texts do not depend on the product, so the entry itself is captured. It must be a
        // copy, since the list from NameEscapes lives only as long as the loop.
        cases.push_back(WithGoodPackage("name: " + escape.label, [escape](const auto& p) {
            HostileCase hostile;
            AddEscapingPackages(p, "", escape.text, &hostile);
            return hostile;
        }));
    }
    const size_t versionForms = VersionEscapes(anyFolder).size();
    for (size_t i = 0; i < versionForms; ++i) {
        cases.push_back(WithGoodPackage("version: form " + std::to_string(i), [i](const auto& p) {
            HostileCase hostile;
            AddEscapingVersion(p, VersionEscapes(p.Outside())[i].text, &hostile);
            return hostile;
        }));
    }
    return cases;
}

std::vector<NamedCase> NumberCases() {
    return {WithGoodPackage("extreme types", ExtremeTypes),
            WithGoodPackage("extreme sizes", ExtremeSizes)};
}

std::vector<NamedCase> MalformedManifestCases() {
    std::vector<NamedCase> cases;
    cases.push_back(WithGoodPackage("100,000 sections", ManySections));
    cases.push_back(WithGoodPackage("a value of 10 MB", [](const ProofProduct&) {
        HostileCase hostile;
        // The long text is made inside the builder, so making the list of cases does not take up
        // the 10 MB. The cases after this one put the same length into a line without a key, a
        // version and a section name.
        hostile.manifest = Section("long", {{"desc", Repeated('d', kTenMegabytes)}});
        return hostile;
    }));
    cases.push_back(WithGoodPackage("a line of 10 MB without structure", [](const ProofProduct&) {
        HostileCase hostile;
        // The line break ends the run, so that text appended to this manifest would start on a
        // line of its own instead of becoming part of it. The random manifests below end in one
        // for the same reason.
        hostile.manifest = Repeated('x', kTenMegabytes) + "\r\n";
        return hostile;
    }));
    cases.push_back(WithGoodPackage("a version of 10 MB", [](const ProofProduct&) {
        HostileCase hostile;
        hostile.manifest =
            Section("long", {{"version", Repeated('v', kTenMegabytes)}, {"type", "0"}});
        return hostile;
    }));
    cases.push_back(WithGoodPackage("a section name of 10 MB", [](const ProofProduct&) {
        HostileCase hostile;
        hostile.manifest = Section(Repeated('s', kTenMegabytes), {{"version", "x"}});
        return hostile;
    }));
    // Six seeds with two cases each. The seed is part of the case name, so a single failing text
    // can be made again.
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        cases.push_back(WithGoodPackage(
            "random bytes, seed " + std::to_string(seed), [seed](const ProofProduct&) {
                HostileCase hostile;
                hostile.manifest = RandomText(256 * 1024, seed) + "\r\n";
                return hostile;
            }));
        cases.push_back(WithGoodPackage("random manifest words, seed " + std::to_string(seed),
                                        [seed](const ProofProduct&) {
                                            HostileCase hostile;
                                            hostile.manifest = TokenSoup(seed) + "\r\n";
                                            return hostile;
                                        }));
    }
    cases.push_back(WithGoodPackage("nothing but NUL bytes", [](const ProofProduct&) {
        HostileCase hostile;
        // The count constructor is needed here too, as a literal would end at its first NUL.
        hostile.manifest = std::string(65536, '\0') + "\r\n";
        return hostile;
    }));
    cases.push_back(WithGoodPackage("NUL bytes in names", NulsInNames));
    cases.push_back(WithGoodPackage("NUL bytes everywhere", [](const ProofProduct&) {
        HostileCase hostile;
        // Joins four token texts of 20,000 pieces each into one manifest. Every part uses its own
        // seed, both for the words and for the places of the NULs.
        for (std::uint32_t seed = 1; seed <= 4; ++seed)
            hostile.manifest += WithNuls(TokenSoup(seed), seed) + "\r\n";
        return hostile;
    }));
    return cases;
}

} // namespace proof
