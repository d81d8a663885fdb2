/*
 * Runs the updater once on a built case and judges what it left behind. CheckHostileCase lays the
 * case's files and manifest into a fresh product, puts the blocking files in place, and takes one
 * snapshot of the drive and one of the product's writable areas. After the run it takes both
 * again: the drive must match, the product may differ only at allowed keys, and the named files
 * must hold their contents. The layout has to be finished before the first snapshots, or its own
 * writes would count as changes.
 */
#include "tests/proof/HostileCase.h"

#include "tests/proof/ProofCabinets.h"
#include "tests/support/TreeSnapshot.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace proof {

namespace {

constexpr char kGoodContent[] = "the content of a valid package\n";

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

std::vector<std::wstring> KeysOf(const std::vector<std::string>& paths) {
    std::vector<std::wstring> keys;
    for (const std::string& path : paths)
        keys.push_back(KeyOf(path));
    return keys;
}

// A snapshot that missed a folder would let any change below it pass.
void ExpectComplete(const TreeSnapshot& snapshot, const char* what) {
    // Two empty snapshots would compare as equal, so an empty one fails here.
    EXPECT_FALSE(snapshot.Entries().empty()) << what << " is empty";
    EXPECT_TRUE(snapshot.UnreadFolders().empty()) << what << " missed folders:\n"
                                                  << JoinLines(snapshot.UnreadFolders());
}

bool PlaceFile(const std::string& path, const std::string& content) {
    return MakeFolders(path.substr(0, path.find_last_of('\\') + 1)) && WriteFile(path, content);
}

// A file where each folder should be, for the length of the object.
class BlockedFolders {
public:
    // The tree goes first, since a file cannot be created under the name of an existing folder.
    // Cutting the final backslash turns "C:\p\sub\" into the file "C:\p\sub".
    explicit BlockedFolders(const std::vector<std::string>& folders) {
        for (const std::string& folder : folders) {
            RemoveTree(folder);
            const std::string file = folder.substr(0, folder.size() - 1);
            EXPECT_TRUE(WriteFile(file, "")) << file;
            m_files.push_back(file);
        }
    }
    // The file must go before its folder can be made again, as both have the same name.
    ~BlockedFolders() {
        for (const std::string& file : m_files) {
            DeleteFileA(file.c_str());
            MakeFolders(file + "\\");
        }
    }
    BlockedFolders(const BlockedFolders&) = delete;
    BlockedFolders& operator=(const BlockedFolders&) = delete;

private:
    std::vector<std::string> m_files;
};

} // namespace

std::vector<std::wstring> WineNoise() {
    return {};
}

// Names and values are written unescaped, and pairs keep their order and duplicates, so a case can
// form odd sections.
std::string Section(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "[" + name + "]\r\n";
    for (const auto& [key, value] : keys)
        text += key + "=" + value + "\r\n";
    return text;
}

void AddGoodPackage(const ProofProduct& product, HostileCase* hostile) {
    const std::string cabinet = CabinetBytes({{"good.dat", kGoodContent}});
    hostile->files[product.Update() + "good.cab"] = cabinet;
    // The leading line break keeps "[good]" on a line of its own when the case's manifest stops in
    // the middle of a line.
    hostile->manifest += "\r\n" + Section("good", {{"version", "good"},
                                                   {"name", "good.dat"},
                                                   {"type", "0"},
                                                   {"size", std::to_string(cabinet.size())}});
    hostile->mayChange.push_back(product.Install() + "good.dat");
    hostile->mayChange.push_back(product.Install() + "good.datrename_file");
    hostile->mustHold[product.Install() + "good.dat"] = kGoodContent;
}

void CheckHostileCase(const NamedCase& hostile) {
    SCOPED_TRACE(hostile.title);
    ProofProduct product;
    const HostileCase input = hostile.build(product);
    for (const auto& [path, content] : input.files)
        ASSERT_TRUE(PlaceFile(path, content)) << path;
    ASSERT_TRUE(product.WriteManifest(input.manifest));
    const BlockedFolders blocked(input.blockedFolders);

    const std::wstring drive = KeyOf(product.TestFolder().substr(0, 3));
    const TreeSnapshot outsideBefore =
        TreeSnapshot::Take(drive, product.WritableAreas(), ContentCheck::SkipSystemFolder);
    const TreeSnapshot insideBefore = TreeSnapshot::TakeFolders(product.WritableAreas());
    ExpectComplete(outsideBefore, "the drive before the run");
    ExpectComplete(insideBefore, "the product before the run");

    const RunOutcome outcome = product.Run();
    // Stops here because a process still running could write during the later snapshots.
    ASSERT_TRUE(outcome.ended) << "the updater did not end";
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_TRUE(outcome.mainProgramStarted) << "vantle.exe was not started";
    EXPECT_TRUE(outcome.scriptStarted) << "register.bat was not started";

    const TreeSnapshot outsideAfter =
        TreeSnapshot::Take(drive, product.WritableAreas(), ContentCheck::SkipSystemFolder);
    ExpectComplete(outsideAfter, "the drive after the run");
    const auto outsideChanges = outsideBefore.DifferencesTo(outsideAfter, WineNoise());
    EXPECT_TRUE(outsideChanges.empty()) << "outside the product:\n" << JoinLines(outsideChanges);

    // These keys only permit a change; whether a file holds the right content is checked
    // separately at the end.
    std::vector<std::wstring> allowed = product.RunBookkeeping();
    for (const std::wstring& key : KeysOf(input.mayChange))
        allowed.push_back(key);
    const TreeSnapshot insideAfter = TreeSnapshot::TakeFolders(product.WritableAreas());
    ExpectComplete(insideAfter, "the product after the run");
    const auto insideChanges = insideBefore.DifferencesTo(insideAfter, allowed);
    EXPECT_TRUE(insideChanges.empty()) << "product files:\n" << JoinLines(insideChanges);

    // A missing file reads as "<missing>", so even an expected content of "" requires the file to
    // exist.
    for (const auto& [path, content] : input.mustHold)
        EXPECT_EQ(content, ReadFileOr(path)) << path;
}

} // namespace proof
