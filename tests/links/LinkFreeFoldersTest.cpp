// The way of folders that the updater checks and holds before it writes below
// them, met with folder links at each level as another user plants them.
#include "platform/AnsiText.h"
#include "platform/LinkFreeFolders.h"
#include "tests/support/FolderLinks.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace testing_support;
using namespace testing_support;

namespace {

using Outcome = CLinkFreeFolders::Outcome;

std::vector<std::wstring> Wide(const std::vector<std::string>& names) {
    std::vector<std::wstring> wide;
    for (const std::string& name : names)
        wide.push_back(AnsiToWide(name));
    return wide;
}

// A root with the way's anchor and, beside it, another user's folder that
// links point to; links go before the folders are removed.
class LinkFreeFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeFolders(anchor));
        ASSERT_TRUE(MakeFolders(elsewhere));
        ASSERT_TRUE(WriteFile(elsewhere + "theirs.txt", "theirs"));
    }
    void TearDown() override {
        for (const std::string& link : links)
            EXPECT_TRUE(RemoveFolderLink(link)) << link;
    }
    bool Link(const std::string& at) {
        links.push_back(at);
        return MakeFolderLink(at, elsewhere);
    }

    TempFolder root{"links " + CodePageName()};
    const std::string anchor = root / "anchor\\";
    const std::string elsewhere = root / "elsewhere\\";
    std::vector<std::string> links;
};

TEST_F(LinkFreeFolders, HoldsAPlainWayAndMakesOnlyTheFoldersBelowTheFixedOnes) {
    ASSERT_TRUE(MakeFolders(anchor + "fixed"));
    CLinkFreeFolders way;
    EXPECT_EQ(Outcome::Held, way.Open(AnsiToWide(anchor), Wide({"fixed", "made", "deeper"}), 1));
    EXPECT_TRUE(FolderExists(anchor + "fixed\\made\\deeper"));
    EXPECT_EQ(L"", way.StoppedAt());

    CLinkFreeFolders missing;
    EXPECT_EQ(Outcome::Missing, missing.Open(AnsiToWide(anchor), Wide({"absent", "made"}), 1));
    EXPECT_EQ(AnsiToWide(anchor + "absent"), missing.StoppedAt());
    EXPECT_FALSE(FolderExists(anchor + "absent")) << "a fixed folder is never made";

    ASSERT_TRUE(WriteFile(anchor + "fixed\\file", "a file"));
    CLinkFreeFolders blocked;
    EXPECT_EQ(Outcome::Failed, blocked.Open(AnsiToWide(anchor), Wide({"fixed", "file", "x"}), 1));
    EXPECT_EQ(AnsiToWide(anchor + "fixed\\file"), blocked.StoppedAt());
}

// A link met at any level stops the way there, whether that folder is one to
// make or a fixed one: nothing is made where it points.
TEST_F(LinkFreeFolders, StopsAtALinkAtEveryLevel) {
    const std::vector<std::string> way = {"fixed", "made", "last"};
    for (size_t level = 0; level < way.size(); ++level) {
        SCOPED_TRACE("link at level " + std::to_string(level));
        RemoveTree(anchor + "fixed");
        std::string at = anchor;
        for (size_t i = 0; i < level; ++i)
            at += way[i] + "\\";
        ASSERT_TRUE(MakeFolders(at));
        at += way[level];
        ASSERT_TRUE(Link(at));
        const auto before = TreeWithContents(elsewhere);

        CLinkFreeFolders folders;
        EXPECT_EQ(Outcome::Link, folders.Open(AnsiToWide(anchor), Wide(way), 1));
        EXPECT_EQ(AnsiToWide(at), folders.StoppedAt());
        EXPECT_EQ(before, TreeWithContents(elsewhere)) << "made behind the link";
        EXPECT_TRUE(RemoveFolderLink(at));
        links.pop_back();
    }
}

TEST_F(LinkFreeFolders, TellsALinkFromAPlainEntry) {
    ASSERT_TRUE(MakeFolders(anchor + "plain"));
    ASSERT_TRUE(WriteFile(anchor + "file.txt", "x"));
    ASSERT_TRUE(Link(anchor + "link"));
    EXPECT_TRUE(IsReparsePointEntry(AnsiToWide(anchor + "link")));
    EXPECT_FALSE(IsReparsePointEntry(AnsiToWide(anchor + "plain")));
    EXPECT_FALSE(IsReparsePointEntry(AnsiToWide(anchor + "file.txt")));
    EXPECT_FALSE(IsReparsePointEntry(AnsiToWide(anchor + "absent")));
}

} // namespace
