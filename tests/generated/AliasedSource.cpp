#include "tests/generated/AliasedSource.h"

#include "platform/AnsiText.h"
#include "tests/generated/Digest.h"
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <cwchar>

using namespace testing_support;

namespace generated {

namespace {

// Longer than 8.3, so the system gives it an alias of its own.
const wchar_t kLongSource[] = L"aliased_glossary_source.dat";

bool CanCarryAlias(const PackageFile& file) {
    return file.kind == PackageFileKind::Cabinet && file.members.size() == 1 &&
           file.members[0].name.find(L'\\') == std::wstring::npos;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The checksum of the new bytes in the form of the old key: in its letter
// case, and still wrong when it was wrong.
std::wstring ChecksumLike(const std::wstring& old, const std::string& before,
                          const std::string& after) {
    for (const std::string& suffix : {std::string(), std::string("x")}) {
        const std::string hex = Sha256Hex(before + suffix);
        const std::string wanted = Narrow(old) == hex          ? Sha256Hex(after + suffix)
                                   : Narrow(old) == Upper(hex) ? Upper(Sha256Hex(after + suffix))
                                                               : std::string();
        if (!wanted.empty())
            return Wide(wanted);
    }
    return old;
}

// The manifest's size and checksum keys of the cabinet's packages follow its
// new bytes, a wrong size staying wrong by as much as before.
void FollowNewBytes(GeneratedCase& generated, const std::wstring& version,
                    const std::string& before, const std::string& after) {
    const long long change = static_cast<long long>(after.size()) - before.size();
    for (ManifestSection& section : generated.sections) {
        const std::wstring* named = section.Find("version");
        if (named == nullptr || _wcsicmp(named->c_str(), version.c_str()) != 0)
            continue;
        for (auto& [key, value] : section.keys) {
            if (key == "size" && value != L"0")
                value = std::to_wstring(std::wcstoll(value.c_str(), nullptr, 10) + change);
            else if (key == "sha256")
                value = ChecksumLike(value, before, after);
        }
    }
}

} // namespace

GeneratedCase GenerateWithAliasedSource(std::uint64_t seed) {
    GeneratedCase generated = Generate(seed);
    // A section and a destination that nothing else of the case names, so the
    // entry is never superseded and stays under its own name.
    generated.files.push_back({Area::Update, kLongSource, "listed source of " + Utf8(kLongSource)});
    generated.earlierConflicts.push_back(
        {"aliased", kLongSource, Area::Install, L"aliased_destination_of_earlier.dat"});
    const auto carrier =
        std::find_if(generated.packageFiles.begin(), generated.packageFiles.end(), CanCarryAlias);
    if (carrier != generated.packageFiles.end())
        generated.aliasedPackage = carrier->version;
    return generated;
}

bool NameMemberByAlias(GeneratedCase& generated, const std::wstring& alias) {
    for (PackageFile& file : generated.packageFiles) {
        if (file.version != generated.aliasedPackage || !CanCarryAlias(file))
            continue;
        PlannedMember& member = file.members[0];
        member.name = alias;
        TempFolder scratch("aliased-cab");
        const std::string path = scratch / "made.cab";
        if (!BuildCabinet(path,
                          {Member(WideToAnsi(member.name), member.content, member.attributes)}))
            return false;
        const std::string before = file.bytes;
        file.bytes = ReadFileOr(path, "");
        FollowNewBytes(generated, file.version, before, file.bytes);
        generated.updateAliases.push_back({alias, kLongSource});
        return !file.bytes.empty();
    }
    return false;
}

} // namespace generated
