/*
 * Turns a package's target path into a list of folders and has them held, link-free, before the
 * target is used. WayToTarget finds the base folder the plan ties to the target, WayBelow splits
 * it into an anchor and the folders below, and CHeldWay passes these to CLinkFreeFolders. A
 * returned text is a refusal; an empty one may also mean that the way stopped early, which m_whole
 * tells apart.
 */
#include "engine/PackageWays.h"

#include "engine/PackagePlan.h"
#include "engine/PackageRules.h"
#include "platform/AnsiText.h"
#include "platform/PathNames.h"

namespace {

// The part after the last backslash is a file name and gives no piece; empty pieces are dropped.
std::vector<std::string> FolderPieces(const std::string& path) {
    std::vector<std::string> pieces;
    for (const std::string& piece : PathComponents(FolderWithBackslash(path))) {
        if (!piece.empty())
            pieces.push_back(piece);
    }
    return pieces;
}

// `base` without its last `count` folders, and those folders; the whole base
// as the anchor when it has fewer.
void SplitBase(const std::string& base, size_t count, FolderWay* way) {
    const std::vector<size_t> separators = SeparatorPositions(base);
    if (count == 0 || separators.size() <= count) {
        way->anchor = base;
        return;
    }
    // For base "C:\A\B\C\" and count 2 the separators are at 2, 4, 6 and 8: index 4 - 1 - 2 = 1
    // gives cut 5, so the anchor is "C:\A\" and the folders are B and C.
    const size_t cut = separators[separators.size() - 1 - count] + 1;
    way->anchor = base.substr(0, cut);
    way->folders = FolderPieces(base.substr(cut));
}

std::string LinkOnTheWayText(const std::wstring& path) {
    return "a folder on the way is a link: " + WideToUtf8(path);
}

} // namespace

size_t TypeFolderCount(int16_t type) {
    switch (type) {
    case 1:
        return 3;
    case 4:
    case 5:
        return 2;
    default:
        return 0;
    }
}

FolderWay WayBelow(const std::string& base, size_t typeFolders, const std::string& below) {
    FolderWay way;
    SplitBase(base, typeFolders, &way);
    // Counted before the folders of `below` join, so making starts with the first of them.
    way.firstMade = way.folders.size();
    for (std::string& piece : FolderPieces(below))
        way.folders.push_back(std::move(piece));
    return way;
}

FolderWay UpdateFolderWay(const std::string& installFolder) {
    FolderWay way{installFolder, {"update"}, 1};
    return way;
}

FolderWay WayToTarget(const PackagePlan& plan, int16_t type, const std::string& target) {
    std::string base;
    for (const auto& [path, folder] : plan.containedPaths) {
        if (path == target)
            base = folder;
    }
    if (base.empty() || target.compare(0, base.size(), base) != 0)
        return FolderWay{};
    const size_t typeFolders = target == plan.namedCopyTarget ? 0 : TypeFolderCount(type);
    FolderWay way = WayBelow(base, typeFolders, target.substr(base.size()));
    // Only the folders of `path` are the package's to make, and they are made
    // before: a folder of `name` is never made.
    way.firstMade = way.folders.size();
    return way;
}

std::string CHeldWay::Hold(const FolderWay& way) {
    std::vector<std::wstring> folders;
    for (const std::string& folder : way.folders)
        folders.push_back(AnsiToWide(folder));
    const CLinkFreeFolders::Outcome outcome =
        m_folders.Open(AnsiToWide(way.anchor), folders, way.firstMade);
    m_whole = outcome == CLinkFreeFolders::Outcome::Held;
    if (outcome != CLinkFreeFolders::Outcome::Link)
        return {};
    return LinkOnTheWayText(m_folders.StoppedAt());
}

std::string CHeldWay::HoldTo(const FolderWay& way, const std::string& target) {
    std::string refusal = Hold(way);
    if (refusal.empty() && m_whole && IsReparsePointEntry(AnsiToWide(target)))
        refusal = "the target is a link: " + AnsiToUtf8(target);
    return refusal;
}

std::string CHeldWay::HoldToTarget(const PackagePlan& plan, int16_t type,
                                   const std::string& target) {
    const FolderWay way = WayToTarget(plan, type, target);
    // Without an anchor nothing is held, and m_whole must not keep the answer of an earlier call.
    if (way.anchor.empty()) {
        m_folders.Release();
        m_whole = false;
        return {};
    }
    if (target != plan.namedCopyTarget)
        return HoldTo(way, target);
    // Only the name is cut, so a folder with ".cab" in its own name stays whole.
    return HoldTo(way, FolderWithBackslash(target) + CutAtCab(NameAfterFolder(target)));
}
