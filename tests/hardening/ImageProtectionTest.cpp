// The program's image carries what a Windows release build has: a GUI program
// that the loader may place at any address (ASLR, which needs the relocations),
// whose data is never executed (DEP), with stack canaries and checked memory
// calls from the statically linked libssp.
#include "tests/hardening/CheckedProgram.h"
#include "tests/hardening/PeImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

using namespace testing_support;

namespace {

// A protected function checks its canary on return and calls the failure
// routine when it is damaged; a handful of calls would come from libssp alone.
constexpr size_t kFewestCanaryChecks = 20;

const std::string& ProgramBytes() {
    static const std::string bytes = [] {
        std::string content;
        ReadFile(CheckedProgramPath(), &content);
        std::printf("checked image: %s\n", CheckedProgramPath().c_str());
        return content;
    }();
    return bytes;
}

class ProgramImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(image.IsValid()) << CheckedProgramPath();
        // The symbols name libssp's routines; a stripped image would need
        // another way to find them.
        ASSERT_NE(0u, image.Headers().FileHeader.PointerToSymbolTable) << "the image is stripped";
    }
    const std::string& bytes = ProgramBytes();
    const PeImage image{bytes};
};

TEST_F(ProgramImage, IsARelocatableGuiProgramWithoutExecutableData) {
    const IMAGE_OPTIONAL_HEADER32& optional = image.Headers().OptionalHeader;
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, optional.Subsystem);
    EXPECT_TRUE(optional.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(optional.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_TRUE(image.HasRelocations());
}

TEST_F(ProgramImage, FunctionsCheckTheirStackCanary) {
    const DWORD failure = image.SymbolAddress("___stack_chk_fail");
    ASSERT_NE(0u, failure) << "no stack protector is linked";
    EXPECT_NE(0u, image.SymbolAddress("___stack_chk_guard"));
    EXPECT_NE(std::string::npos, bytes.find("*** stack smashing detected ***"))
        << "the failure routine is not libssp's";
    EXPECT_GE(image.CallsTo(failure), kFewestCanaryChecks);
}

// With _FORTIFY_SOURCE the compiler turns copies whose sizes it knows into
// libssp's checked ones.
TEST_F(ProgramImage, CopiesOfKnownSizeAreChecked) {
    size_t checkedCalls = 0;
    for (const char* name : {"___memcpy_chk", "___memmove_chk", "___memset_chk", "___strcpy_chk",
                             "___strncpy_chk", "___strcat_chk", "___strncat_chk"}) {
        const DWORD routine = image.SymbolAddress(name);
        if (routine != 0)
            checkedCalls += image.CallsTo(routine);
    }
    EXPECT_GT(checkedCalls, 0u);
}

} // namespace
