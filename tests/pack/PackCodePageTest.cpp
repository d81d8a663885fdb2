// make and check on machines of each ANSI code page that the tests run under
// (1252, and in their own prefixes 936, 950 and UTF-8): an ASCII list gives an
// update for every code page a target machine can have, and a text that this
// machine cannot check for another code page is refused before anything is
// made, never found out by a failed read-back.
#include "tests/pack/PackerRun.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace pack_testing;
using namespace testing_support;

namespace {

constexpr long kExitSuccess = 0;
constexpr long kExitRefusedList = 3;

// 0 stands for this machine's code page, the default.
const unsigned kCodePages[] = {0, 1252, 936, 950, 65001};

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

TEST(PackCodePages, AsciiListGivesAnUpdateForEveryCodePage) {
    TempFolder temp{"packcodepages"};
    ASSERT_TRUE(WriteFile(temp / "readme.txt", "the new read-me\r\n"));
    ASSERT_TRUE(WriteFile(temp / "list.ini", "[readme]\nfile=readme.txt\ntype=0\npath=docs\\\n"));
    for (const unsigned codePage : kCodePages) {
        SCOPED_TRACE(codePage);
        const std::string out = temp / ("out" + std::to_string(codePage));
        const std::string option =
            codePage == 0 ? std::string() : "--codepage " + std::to_string(codePage) + " ";
        const PackerResult made =
            RunPacker("make " + option + Quoted(temp / "list.ini") + " " + Quoted(out));
        ASSERT_EQ(kExitSuccess, made.exitCode) << made.output;
        const unsigned marked = codePage == 0 ? GetACP() : codePage;
        EXPECT_NE(std::string::npos, ReadFileOr(out + "\\updatef.conf")
                                         .find("\r\ncodepage=" + std::to_string(marked) + "\r\n"));
        const PackerResult checked = RunPacker("check " + Quoted(out));
        EXPECT_EQ(kExitSuccess, checked.exitCode) << checked.output;
    }
}

TEST(PackCodePages, TextThisMachineCannotCheckIsRefusedBeforeMaking) {
    TempFolder temp{"packcodepagetext"};
    ASSERT_TRUE(WriteFile(temp / "readme.txt", "the new read-me\r\n"));
    // "W\u00f6rterbuch-\u8bcd\u5178.txt" and "caf\u00e9.txt", saved with the mark.
    const std::string names[] = {"W\xC3\xB6rterbuch-\xE8\xAF\x8D\xE5\x85\xB8.txt",
                                 "caf\xC3\xA9.txt"};
    for (const std::string& name : names) {
        for (const unsigned codePage : kCodePages) {
            SCOPED_TRACE(name + " " + std::to_string(codePage));
            ASSERT_TRUE(
                WriteFile(temp / "list.ini",
                          "\xEF\xBB\xBF[readme]\nfile=readme.txt\ntype=0\nname=" + name + "\n"));
            const std::string out = temp / "out";
            const std::string option =
                codePage == 0 ? std::string() : "--codepage " + std::to_string(codePage) + " ";
            const PackerResult made =
                RunPacker("make " + option + Quoted(temp / "list.ini") + " " + Quoted(out));
            EXPECT_TRUE(made.exitCode == kExitSuccess || made.exitCode == kExitRefusedList)
                << made.output;
            EXPECT_EQ(made.exitCode == kExitSuccess, FolderExists(out)) << made.output;
            EXPECT_EQ(0u, made.LinesWith("read back").size()) << made.output;
            RemoveTree(out);
        }
    }
}

} // namespace
