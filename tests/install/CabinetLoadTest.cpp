// The cabinet library comes from the system folder, never from the program's own
// folder, which downloaded packages can fill.
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"
#include "tests/support/WineOverrides.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

TEST(CabinetLibraryLoad, APlantedCabinetDllIsNeverLoaded) {
    TempFolder folder("planted");
    const std::string program = folder / "ExtractCabinet.exe";
    ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "ExtractCabinet.exe", program));
    const std::string control = folder / "UnsafeLoader.exe";
    ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "UnsafeLoader.exe", control));
    ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "PlantedLibrary.dll", folder / "cabinet.dll"));
    ASSERT_TRUE(BuildCabinet(folder / "package.cab", {Member("a.txt", "from the cabinet")}));
    const std::string marker = folder / "cabinet.dll.loaded";
    PreferLibrariesBesideProgram override("ExtractCabinet.exe", {"cabinet"});
    PreferLibrariesBesideProgram overrideForControl("UnsafeLoader.exe", {"cabinet"});

    EXPECT_EQ(0, RunProgram(program,
                            "\"" + folder / "package.cab" + "\" \"" + folder / "out\\\\" + "\""));
    EXPECT_EQ("from the cabinet", ReadFileOr(folder / "out\\a.txt"));
    EXPECT_FALSE(FileExists(marker));

    // The planted library is loaded by the ordinary search, so the check above
    // means something here.
    EXPECT_EQ(0, RunProgram(control, "cabinet.dll"));
    EXPECT_TRUE(FileExists(marker));
}

} // namespace
