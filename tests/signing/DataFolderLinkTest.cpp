// The all-users data folder lies below a folder that any user can create
// first: "%ProgramData%\corvessa" made as a link to another user's folder
// must not let a type-4 package write there. A folder symlink, made on the
// Unix side, stands in for a junction: Wine reports it as a reparse point.
#include "tests/e2e/WholeRun.h"
#include "tests/signing/UnixSide.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e_testing;
using namespace signing_testing;

namespace {

bool IsReparsePoint(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

class DataFolderLink : public WholeRun {
protected:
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
        if (PathExists(aside))
            EXPECT_TRUE(MoveFileA(aside.c_str(), productFolder.c_str())) << GetLastError();
        RemoveTree(elsewhere);
        WholeRun::TearDown();
    }

    const std::string productFolder = ApplicationDataFolder(true) + "\\corvessa";
    const std::string aside = productFolder + "-aside-" + std::to_string(GetCurrentProcessId());
    // An ASCII path: the Unix command line does not carry the code page's
    // characters of the temporary folder's name.
    const std::string elsewhere =
        ThisProgramFolder() + "elsewhere-" + std::to_string(GetCurrentProcessId()) + "\\";
};

TEST_F(DataFolderLink, ATypeFourPackageFindsNoDataFolder) {
    ASSERT_TRUE(MakeFolders(temp.Path() + "product"));
    Product product(temp.Path() + "product\\");
    product.AddCabinet("shared", "shared-3", 4, "shared\\", "shared.ini", "shared.ini", "[all]");

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("theirs", ReadFileOr(elsewhere + "Quillmark Lite\\shared\\shared.ini"));
    const std::string log = ReadFileOr(logPath);
    EXPECT_NE(std::string::npos,
              log.find("package [shared] type 4 version shared-3: failed no data folder"))
        << log;
}

} // namespace
