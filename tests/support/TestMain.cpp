// The main of every Windows test program. Wine takes the ANSI code page from the
// locale, so a run meant for a code page could quietly run under another one: a
// run that names its code page in STOWLARK_CODE_PAGE (the build's Wine wrapper
// always does) runs no test under any other, and each run states the code page
// it ran under, for the runs that must show it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class CodePageReport : public ::testing::Environment {
public:
    void SetUp() override { std::printf("code page %u\n", GetACP()); }
};

bool RunsUnderTheCodePageAskedFor() {
    const char* asked = std::getenv("STOWLARK_CODE_PAGE");
    if (asked == nullptr || std::to_string(GetACP()) == asked)
        return true;
    std::fprintf(stderr, "this run asks for code page %s, but Windows gives %u\n", asked, GetACP());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!RunsUnderTheCodePageAskedFor())
        return 1;
    ::testing::AddGlobalTestEnvironment(new CodePageReport);
    return RUN_ALL_TESTS();
}
