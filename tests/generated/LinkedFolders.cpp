/*
 * Replaces folders of a generated product with links to folders outside it. GenerateWithLinks only
 * draws which folders become links and records them in the case's links, mostly favouring folders
 * that a package's target passes through. Plant then acts on that record once the product is on
 * the disk: it moves each folder out and puts a link in its place. The links last as long as the
 * CPlantedLinks object, whose destructor removes them, so it must outlive the run under test.
 */
#include "tests/generated/LinkedFolders.h"

#include "tests/generated/CaseRandom.h"
#include "tests/support/FolderLinks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

namespace generated {

namespace {

// Changing this value changes the links that every seed draws, and so what the notes on the fixed
// link seeds say.
constexpr std::uint64_t kLinkStream = 0x6C696E6B65647321ULL;

std::wstring Upper(std::wstring text) {
    if (!text.empty())
        CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// Where a folder lies below the install folder or a data folder, in one form
// for all areas, so that one folder inside another shows.
std::wstring PlaceOf(const PlannedLink& link) {
    // For example, {Install, "Plugin"} becomes "I\PLUGIN" and {Dictionary, ""} becomes
    // "I\PLUGIN\VAZARA08\DICTS", which shows the second inside the first although their areas
    // differ.
    const std::wstring below = link.path.empty() ? L"" : L"\\" + link.path;
    switch (link.area) {
    case Area::Install:
        return Upper(L"I" + below);
    case Area::Dictionary:
        return Upper(L"I\\Plugin\\VAZara08\\DICTS" + below);
    case Area::Update:
        return Upper(L"I\\update" + below);
    case Area::CommonData:
        return Upper(L"C" + below);
    case Area::UserData:
        return Upper(L"U" + below);
    }
    return L"?";
}

// Strictly inside: a place is not inside itself. The backslash test keeps "I\DATA2" from counting
// as inside "I\DATA".
bool Inside(const std::wstring& place, const std::wstring& folder) {
    return place.size() > folder.size() && place.compare(0, folder.size(), folder) == 0 &&
           place[folder.size()] == L'\\';
}

// The places of the folders that the packages' `path` and `name` lead
// through, below the install folder and below their type's folder.
std::vector<std::wstring> PlacesOnTheWays(const GeneratedCase& generated) {
    std::vector<std::wstring> places;
    for (const ManifestSection& section : generated.sections) {
        const std::wstring* type = section.Find("type");
        const std::wstring* path = section.Find("path");
        const std::wstring* name = section.Find("name");
        const std::wstring own = (path ? *path : L"") + (name ? *name : L"");
        // The last component is the file, so only what precedes it counts: path "Plugin\" with
        // name "a\b.dll" gives "Plugin\a". A target without a folder adds no place.
        const size_t last = own.find_last_of(L'\\');
        if (type == nullptr || last == std::wstring::npos || last == 0)
            continue;
        const std::wstring folders = own.substr(0, last);
        const Area base =
            BaseArea(static_cast<std::int16_t>(std::wcstol(type->c_str(), nullptr, 10)));
        for (const Area area : {Area::Install, base})
            places.push_back(PlaceOf({area, folders}));
    }
    return places;
}

// A link is on a way when it is the way's last folder or one above it: "I\PLUGIN" is on the way
// "I\PLUGIN\A".
bool IsOnAWay(const PlannedLink& link, const std::vector<std::wstring>& ways) {
    const std::wstring place = PlaceOf(link);
    return std::any_of(ways.begin(), ways.end(),
                       [&](const std::wstring& way) { return way == place || Inside(way, place); });
}

// Each candidate must exist once the product is laid out, because Plant fails the test when it
// cannot move the folder.
std::vector<PlannedLink> Candidates(const GeneratedCase& generated) {
    std::vector<PlannedLink> candidates = {{Area::Update, L""},
                                           {Area::Dictionary, L""},
                                           {Area::Install, L"Plugin"},
                                           {Area::Install, L"data"},
                                           {Area::Dictionary, L"en"}};
    for (const PlannedFolder& folder : generated.folders)
        candidates.push_back({folder.area, folder.path});
    return candidates;
}

std::string WithoutBackslash(std::wstring path) {
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return Narrow(path);
}

} // namespace

GeneratedCase GenerateWithLinks(std::uint64_t seed) {
    GeneratedCase generated = Generate(seed);
    CaseRandom random(seed ^ kLinkStream);
    const std::vector<PlannedLink> all = Candidates(generated);
    const std::vector<std::wstring> ways = PlacesOnTheWays(generated);
    std::vector<PlannedLink> onTheWays;
    for (const PlannedLink& link : all)
        if (IsOnAWay(link, ways))
            onTheWays.push_back(link);
    const int count = random.Chance(30) ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        // The order of the draws is part of what a seed means: with no folder on a way, the second
        // chance is not drawn at all.
        const PlannedLink& link =
            !onTheWays.empty() && random.Chance(75) ? random.Pick(onTheWays) : random.Pick(all);
        // A link inside another one's folder would not be in the product.
        const std::wstring place = PlaceOf(link);
        // Checked in both directions, since either folder may be drawn first. After "I\PLUGIN", a
        // draw of "I\PLUGIN\VAZARA08\DICTS\EN" is dropped, so a count of two can add a single
        // link.
        const bool nested = std::any_of(
            generated.links.begin(), generated.links.end(), [&](const PlannedLink& other) {
                const std::wstring otherPlace = PlaceOf(other);
                return otherPlace == place || Inside(place, otherPlace) ||
                       Inside(otherPlace, place);
            });
        if (!nested)
            generated.links.push_back(link);
    }
    return generated;
}

CPlantedLinks::~CPlantedLinks() {
    // Only the links go; the folders moved out stay where Plant put them.
    for (const std::string& link : m_links)
        EXPECT_TRUE(testing_support::RemoveFolderLink(link)) << link;
}

bool CPlantedLinks::Plant(const GeneratedCase& generated, const Roots& roots,
                          const std::wstring& elsewhere) {
    int n = 0;
    for (const PlannedLink& link : generated.links) {
        const std::wstring folder = roots.Of(link.area) + link.path;
        // The name is appended directly, so `elsewhere` must end in a backslash. It must also be
        // on the product's volume, as MoveFileW cannot move a folder to another one, and hold no
        // "linked0" and so on yet.
        const std::wstring theirs = elsewhere + L"linked" + std::to_wstring(n++);
        if (!CreateDirectoryW(elsewhere.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot make " << Utf8(elsewhere);
            return false;
        }
        // A link with an empty path names the area's root, which ends in a backslash that is
        // dropped here.
        const std::string at = WithoutBackslash(folder);
        if (!MoveFileW(Wide(at).c_str(), theirs.c_str())) {
            ADD_FAILURE() << "cannot move " << at << " out of the product: error "
                          << GetLastError();
            return false;
        }
        m_links.push_back(at);
        if (!testing_support::MakeFolderLink(at, Narrow(theirs))) {
            ADD_FAILURE() << "cannot make " << at << " a link";
            return false;
        }
    }
    return true;
}

} // namespace generated
