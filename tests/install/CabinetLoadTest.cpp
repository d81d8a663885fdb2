// The cabinet library comes from the system folder, never from the program's own
// folder, which downloaded packages can fill.
#include "tests/support/CabinetBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace testing_support;

namespace {

// Wine prefers its own library even when one lies beside the program, unless its
// per-program overrides ask for the native one first, as Windows does for
// libraries outside its known set. Windows ignores this key.
class NativeFirstOverride {
public:
    explicit NativeFirstOverride(const std::string& programName)
        : m_key("Software\\Wine\\AppDefaults\\" + programName + "\\DllOverrides") {
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return;
        static const char kNativeFirst[] = "native,builtin";
        RegSetValueExA(key, "cabinet", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst),
                       sizeof(kNativeFirst));
        RegCloseKey(key);
    }
    ~NativeFirstOverride() { RegDeleteKeyA(HKEY_CURRENT_USER, m_key.c_str()); }

private:
    std::string m_key;
};

TEST(CabinetLibraryLoad, APlantedCabinetDllIsNeverLoaded) {
    TempFolder folder("planted");
    const std::string program = folder / "ExtractCabinet.exe";
    ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "ExtractCabinet.exe", program));
    ASSERT_TRUE(
        CopyProgram(ThisProgramFolder() + "..\\planted\\cabinet.dll", folder / "cabinet.dll"));
    CabinetMember member;
    member.name = "a.txt";
    member.content = "from the cabinet";
    ASSERT_TRUE(BuildCabinet(folder / "package.cab", {member}));
    const std::string marker = folder / "cabinet.dll.loaded";
    NativeFirstOverride override("ExtractCabinet.exe");

    EXPECT_EQ(0, RunProgram(program,
                            "\"" + folder / "package.cab" + "\" \"" + folder / "out\\\\" + "\""));
    EXPECT_EQ("from the cabinet", ReadFileOr(folder / "out\\a.txt"));
    EXPECT_FALSE(FileExists(marker));

    // The planted library is loaded by the ordinary search, so the check above
    // means something here.
    RunProgram(program, "--ordinary-load");
    EXPECT_TRUE(FileExists(marker));
}

} // namespace
