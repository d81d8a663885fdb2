// Whole runs with a folder link planted on a package's way: a folder of its
// `path`, the folder of its type (a folder below a data folder, the dictionary
// folder), the named copy's folder, the target itself, and the update folder.
// The package fails with the link named in the run log, and nothing is made,
// moved, written or deleted where the link points; the run ends as every run
// ends.
#include "platform/PathNames.h"
#include "tests/e2e/WholeRun.h"
#include "tests/support/FolderLinks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace e2e_testing;
using namespace testing_support;

namespace {

class LinkOnTheWay : public WholeRun {
protected:
    void SetUp() override {
        WholeRun::SetUp();
        ASSERT_TRUE(MakeFolders(commonData));
        ASSERT_TRUE(MakeFolders(elsewhere + "english"));
        ASSERT_TRUE(WriteFile(elsewhere + "data.dat", "theirs"));
        ASSERT_TRUE(WriteFile(elsewhere + "english\\data.dat", "theirs too"));
    }
    // The links go first: nothing may be removed through them.
    void TearDown() override {
        for (const std::string& link : links)
            EXPECT_TRUE(RemoveFolderLink(link)) << link;
        links.clear();
        RemoveTree(elsewhere);
        for (const std::string& folder : madeHere)
            RemoveTree(folder);
        WholeRun::TearDown();
    }

    bool Plant(const std::string& at) {
        links.push_back(at);
        return MakeFolderLink(at, elsewhere);
    }

    // A folder of the data folders that the test makes, removed afterwards.
    void MadeHere(const std::string& folder) {
        madeHere.push_back(folder);
        EXPECT_TRUE(MakeFolders(folder));
    }

    std::string LogLine(const std::string& section) const {
        const std::string log = ReadFileOr(logPath);
        const std::string start = "package [" + section + "]";
        const size_t at = log.find(start);
        if (at == std::string::npos)
            return log;
        std::string line = log.substr(at, log.find('\n', at) - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    // In the prefix's own temporary folder: the runs under the other code pages
    // go beside this one, in prefixes of their own.
    TempFolder theirs{"theirs " + CodePageName()};
    const std::string elsewhere = theirs.Path();
    std::vector<std::string> links;
    std::vector<std::string> madeHere;
};

TEST_F(LinkOnTheWay, APackageWhoseWayPassesALinkFailsAndChangesNothingThere) {
    const std::string dicts = "Plugin\\VAZara08\\DICTS";
    struct Case {
        const char* what;
        int type;
        std::string path;
        std::string parent; // of the link; the install folder when relative
        std::string link;   // the folder (or target) replaced by the link
        std::string outcome;
    };
    const std::string aLink = "failed a folder on the way is a link: ";
    const Case cases[] = {
        {"a folder of the package's path", 0, "docs\\", "", "docs", aLink},
        {"a deeper folder of the path", 6, "docs\\deeper\\", "", "docs\\deeper", aLink},
        {"the dictionary folder", 1, "english\\", "", dicts, aLink},
        {"the dictionary folder, without a path", 1, "", "", dicts, aLink},
        {"a folder above the dictionary folder", 1, "english\\", "", "Plugin", aLink},
        {"the all-users folder's own folder", 4, "shared\\", commonData, "shared", aLink},
        {"the per-user folder's own folder", 5, "profile\\", userData, "profile", aLink},
        {"the named copy's folder", 4, "shared\\", "", "shared", aLink},
        {"the target itself", 0, "docs\\", "", "docs\\data.dat", "failed the target is a link: "},
        {"the dictionary's target", 1, "", "", dicts + "\\data.dat",
         "failed the target is a link: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveRunFiles();
        TempFolder folder{"way " + CodePageName()};
        Product product(folder.Path());
        const std::string& q = product.folder;
        ASSERT_TRUE(MakeFolders(q + dicts));
        const std::string parent = c.parent.empty() ? q : c.parent;
        if (c.parent == commonData)
            MadeHere(commonData + "shared");
        if (c.parent == userData)
            MadeHere(userData + "profile");
        RemoveTree(parent + c.link);
        ASSERT_TRUE(MakeFolders(FolderWithBackslash(parent + c.link)));
        ASSERT_TRUE(Plant(parent + c.link));
        product.AddCabinet("data", "data-2", c.type, c.path, "data.dat", "data.dat", "new");
        const std::map<std::string, std::string> before = TreeWithContents(elsewhere);

        EXPECT_EQ(0, Run(product));
        ExpectRunEnded(product);

        EXPECT_EQ(before, TreeWithContents(elsewhere)) << "changed where the link points";
        EXPECT_EQ("package [data] type " + std::to_string(c.type) +
                      " version data-2: " + c.outcome + Logged(parent + c.link),
                  LogLine("data"));
        // Nor is the package's other copy made, nor a folder for it.
        if (c.type == 4 || c.type == 5) {
            const std::string data = c.type == 4 ? commonData : userData;
            const std::string other = parent == q ? data + c.path : q + c.path;
            EXPECT_FALSE(PathExists(other)) << other;
        }
        EXPECT_EQ("", ReadFileOr(conflictList));
        for (const std::string& link : links)
            EXPECT_TRUE(RemoveFolderLink(link)) << link;
        links.clear();
    }
}

// An update folder that is a link counts as absent: no cabinet behind it is
// extracted or run, nothing there is listed or deleted, and the run ends as
// every run ends, its manifest deleted.
TEST_F(LinkOnTheWay, AnUpdateFolderThatIsALinkIsTreatedAsAbsent) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    product.AddCabinet("readme", "readme-2", 0, "docs\\", "readme.txt", "readme.txt", "new");
    product.AddProgram("tool", "tool-1", "RecordingProgram.exe");
    ASSERT_TRUE(WriteFile(product.Update("stale.cab"), "a stale cabinet"));
    RemoveTree(elsewhere);
    ASSERT_TRUE(
        MoveFileA((q + "update").c_str(), elsewhere.substr(0, elsewhere.size() - 1).c_str()))
        << GetLastError();
    ASSERT_TRUE(Plant(q + "update"));
    const std::map<std::string, std::string> before = TreeWithContents(elsewhere);

    EXPECT_EQ(0, Run(product));

    EXPECT_EQ(before, TreeWithContents(elsewhere)) << "changed where the link points";
    const std::string refusal = "failed a folder on the way is a link: " + Logged(q + "update");
    EXPECT_EQ("package [readme] type 0 version readme-2: " + refusal, LogLine("readme"));
    EXPECT_EQ("package [tool] type 3 version tool-1: " + refusal, LogLine("tool"));
    EXPECT_NE(std::string::npos,
              ReadFileOr(logPath).find("cleanup: manifest deleted, 0 cabinets deleted"))
        << ReadFileOr(logPath);
    EXPECT_FALSE(PathExists(q + "docs\\readme.txt"));
    EXPECT_FALSE(PathExists(manifestPath));
    EXPECT_FALSE(PathExists(q + "direct.go"));
    EXPECT_EQ("", ReadFileOr(q + "direct.popup"));
    EXPECT_TRUE(WaitForFile(q + "vantle.log"));
    EXPECT_TRUE(WaitUntil([&] { return !ProgramRuns(q + "vantle.exe"); }, 30000));
    EXPECT_EQ("auto_run\n", ReadFileOr(q + "vantle.log"));
    EXPECT_TRUE(WaitForContent(q + "register.ran", "ran\r\n")) << ReadFileOr(q + "register.ran");
}

} // namespace
