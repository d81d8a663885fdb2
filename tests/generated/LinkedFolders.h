#pragma once

#include "tests/generated/GeneratedCase.h"
#include "tests/generated/ProductTree.h"

#include <cstdint>
#include <string>
#include <vector>

// Cases in which another user has made folders of the product links to folders
// of theirs (a folder made first below the all-users data folder, a folder of
// an install folder that others may write in): the updater must fail every
// package whose way passes one and change nothing where a link points.
namespace generated {

// The case of `seed` with one or two of its folders laid out as links, drawn
// from a stream of their own, mostly among the folders that the packages'
// ways pass: a folder the layout made, one of the product's own, the
// dictionary folder, the update folder.
GeneratedCase GenerateWithLinks(std::uint64_t seed);

// The links of a laid-out case: each linked folder moves, as laid out, to a
// folder of its own below `elsewhere` (outside the product, where the drive's
// snapshot sees it), and a link to it takes its place. The links go again,
// never what they point to, when the object does.
class CPlantedLinks {
public:
    CPlantedLinks() = default;
    ~CPlantedLinks();
    CPlantedLinks(const CPlantedLinks&) = delete;
    CPlantedLinks& operator=(const CPlantedLinks&) = delete;

    // False, with a failure, when a link cannot be made.
    bool Plant(const GeneratedCase& generated, const Roots& roots, const std::wstring& elsewhere);

private:
    std::vector<std::string> m_links;
};

} // namespace generated
