// The data folders lie below a folder that any user can create first:
// "%ProgramData%\\corvessa" made as a link to another user's folder must not
// let a type-4 package write there, nor make the updater create its folders
// or files where the link points. A folder symlink, made on the Unix side,
// stands in for a junction: Wine reports it as a reparse point.
#include "tests/e2e/WholeRun.h"
#include "tests/signing/UnixSide.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace e2e_testing;
using namespace signing_testing;

namespace {

bool IsReparsePoint(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Every entry below `folder`, files and folders, by its path relative to it.
void CollectTree(const std::string& folder, const std::string& prefix,
                 std::set<std::string>* entries) {
    for (const std::string& name : ListFolder(folder)) {
        entries->insert(prefix + name);
        if (FolderExists(folder + name))
            CollectTree(folder + name + "\\", prefix + name + "\\", entries);
    }
}

std::set<std::string> TreeOf(const std::string& folder) {
    std::set<std::string> entries;
    CollectTree(folder, "", &entries);
    return entries;
}

// The product's folder below one application-data folder replaced by a link
// to a folder elsewhere, which holds another user's files.
class FolderLink : public WholeRun {
protected:
    explicit FolderLink(bool common)
        : productFolder(ApplicationDataFolder(common) + "\\corvessa") {}

    void SetUp() override {
        WholeRun::SetUp();
        ASSERT_FALSE(UnixPath(productFolder).empty()) << "no Unix side to make a link on";
        if (PathExists(productFolder))
            ASSERT_TRUE(MoveFileA(productFolder.c_str(), aside.c_str())) << GetLastError();
        ASSERT_TRUE(MakeFolders(elsewhere + "Quillmark Lite\\shared"));
        ASSERT_TRUE(WriteFile(elsewhere + "Quillmark Lite\\shared\\shared.ini", "theirs"));
        ASSERT_TRUE(StartUnixProgram("/bin/ln -s " + Quoted(UnixPath(elsewhere)) + " " +
                                     Quoted(UnixPath(productFolder))));
        ASSERT_TRUE(WaitUntil([&] { return IsReparsePoint(productFolder); }, 10000))
            << productFolder << " is no link";
    }
    void TearDown() override {
        // The link, dangling or not, is removed on the Unix side, which then
        // leaves a mark.
        const std::string link = UnixPath(productFolder);
        const std::string mark =
            ThisProgramFolder() + "unlinked-" + std::to_string(GetCurrentProcessId());
        EXPECT_TRUE(StartUnixProgram("/bin/sh -c \"test -L '" + link + "' && rm '" + link +
                                     "'; touch '" + UnixPath(mark) + "'\""));
        EXPECT_TRUE(WaitForFile(mark));
        DeleteFileA(mark.c_str());
        if (PathExists(aside)) {
            EXPECT_TRUE(MoveFileA(aside.c_str(), productFolder.c_str())) << GetLastError();
        }
        RemoveTree(elsewhere);
        WholeRun::TearDown();
    }

    const std::string productFolder;
    const std::string aside = productFolder + "-aside-" + std::to_string(GetCurrentProcessId());
    // An ASCII path: the Unix command line does not carry the code page's
    // characters of the temporary folder's name.
    const std::string elsewhere =
        ThisProgramFolder() + "elsewhere-" + std::to_string(GetCurrentProcessId()) + "\\";
};

class DataFolderLink : public FolderLink {
protected:
    DataFolderLink() : FolderLink(true) {}
};

TEST_F(DataFolderLink, ATypeFourPackageFindsNoDataFolderAndNothingIsCreatedThere) {
    ASSERT_TRUE(MakeFolders(temp.Path() + "product"));
    Product product(temp.Path() + "product\\");
    product.AddCabinet("shared", "shared-3", 4, "shared\\", "shared.ini", "shared.ini", "[all]");
    const std::set<std::string> before = TreeOf(elsewhere);

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("theirs", ReadFileOr(elsewhere + "Quillmark Lite\\shared\\shared.ini"));
    EXPECT_EQ(before, TreeOf(elsewhere)) << "the updater created entries where the link points";
    const std::string log = ReadFileOr(logPath);
    EXPECT_NE(std::string::npos,
              log.find("package [shared] type 4 version shared-3: failed no data folder"))
        << log;
}

// The per-user configuration folder behind a link holds the manifest that
// the run would read, where the link points: the run reads none of it, keeps
// no log, list or journal there, and ends as every run ends, the update's
// cabinets kept for a start that can read its manifest.
class UserFolderLink : public FolderLink {
protected:
    UserFolderLink() : FolderLink(false) {}
};

TEST_F(UserFolderLink, TheRunReadsNoManifestAndCreatesNothingThere) {
    ASSERT_TRUE(MakeFolders(temp.Path() + "product"));
    Product product(temp.Path() + "product\\");
    product.AddCabinet("readme", "readme-2", 0, "", "readme.txt", "readme.txt", "new");
    const std::string planted = elsewhere + "Quillmark Lite\\config\\updatef.conf";
    ASSERT_TRUE(MakeFolders(elsewhere + "Quillmark Lite\\config"));
    ASSERT_TRUE(WriteFile(planted, product.manifest));
    const std::set<std::string> before = TreeOf(elsewhere);

    product.manifest.clear();
    EXPECT_EQ(0, Run(product));

    EXPECT_EQ(before, TreeOf(elsewhere)) << "the updater created entries where the link points";
    EXPECT_EQ("theirs", ReadFileOr(elsewhere + "Quillmark Lite\\shared\\shared.ini"));
    EXPECT_FALSE(PathExists(product.folder + "readme.txt"));
    EXPECT_TRUE(PathExists(product.Update("readme-2.cab")));
    EXPECT_FALSE(PathExists(product.folder + "direct.go"));
    EXPECT_EQ("", ReadFileOr(product.folder + "direct.popup"));
    EXPECT_TRUE(WaitForFile(product.folder + "vantle.log"));
    EXPECT_TRUE(WaitUntil([&] { return !ProgramRuns(product.folder + "vantle.exe"); }, 30000));
    EXPECT_EQ("auto_run\n", ReadFileOr(product.folder + "vantle.log")) << "started exactly once";
    EXPECT_TRUE(WaitForContent(product.folder + "register.ran", "ran\r\n"))
        << ReadFileOr(product.folder + "register.ran");
}

} // namespace
