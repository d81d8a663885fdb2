#include "tests/pack/PackerRun.h"

#include <gtest/gtest.h>

using namespace pack_testing;
using namespace testing_support;

namespace {

// With the streams separated, `output` holds what went to standard error and `standardOutput` the
// rest; the tests below rely on this when they expect either to be empty.
PackerResult RunApart(const std::string& arguments) {
    PackerStart start;
    start.separateOutput = true;
    return RunPacker(arguments, start);
}

// The help is what a publisher reads first: on standard output, with every
// command, key, type and exit code, and a success.
TEST(PackCommandLine, HelpListsCommandsKeysTypesAndExitCodes) {
    // The last form shows that asking for help wins over the missing arguments of `make`, which
    // alone would be a usage error with exit code 2.
    for (const char* asked : {"--help", "-h", "make --help"}) {
        const PackerResult result = RunApart(asked);
        EXPECT_EQ(0, result.exitCode) << asked;
        EXPECT_EQ("", result.output) << asked;
        const std::string& help = result.standardOutput;
        // The blanks around the key names belong to the match: "  file " is found where the help
        // lists the key in a column, not wherever the word occurs in a sentence.
        for (const char* named : {"make LIST OUTFOLDER",
                                  "check FOLDER",
                                  "--install",
                                  "--codepage",
                                  "--list-encoding",
                                  "--serial",
                                  "--json",
                                  "--quiet",
                                  "--verbose",
                                  "  file ",
                                  "  type ",
                                  "  path ",
                                  "  name ",
                                  "  desc ",
                                  "  version ",
                                  "0 a file",
                                  "1 a dictionary",
                                  "3 a program",
                                  "4 a file",
                                  "5 the same",
                                  "6 a file",
                                  "exit codes: 0 success",
                                  "2 usage error",
                                  "3 the list is refused",
                                  "4 the input is missing"})
            EXPECT_NE(std::string::npos, help.find(named)) << asked << ": " << named << "\n"
                                                           << help;
    }
}

// `arguments` is the whole command line after the program's name, so an empty string stands for a
// call without arguments.
struct UsageError {
    const char* arguments;
    const char* named; // the line that says what is wrong
};

const UsageError kUsageErrors[] = {
    {"--bogus check x", "unknown option --bogus"},
    {"make -x a b", "unknown option -x"},
    {"make a b --codepage", "--codepage needs a value"},
    {"make --codepage abc a b", "--codepage takes a code page number, not abc"},
    {"make --codepage 1200 a b", "--codepage 1200 is no ANSI code page"},
    {"make --list-encoding latin1 a b", "--list-encoding takes utf-8 or codepage, not latin1"},
    {"make --serial 0 a b", "--serial takes a number from 1"},
    {"make --serial 9223372036854775808 a b", "--serial takes a number from 1"},
    {"frobnicate x", "unknown command frobnicate"},
    {"", "no command"},
    {"make onlyone", "make takes LIST and OUTFOLDER"},
    {"check a b", "check takes FOLDER"},
    {"check --serial 5 x", "belong to make"},
    {"make --install x a b", "--install belongs to check"},
    {"--quiet --verbose check x", "--quiet and --verbose exclude each other"},
};

// Every usage error names what is wrong on standard error and exits with 2,
// writing nothing on standard output.
TEST(PackCommandLine, UsageErrorsAreNamed) {
    for (const UsageError& error : kUsageErrors) {
        const PackerResult result = RunApart(error.arguments);
        EXPECT_EQ(2, result.exitCode) << error.arguments << "\n" << result.output;
        // Exactly one line may name the fault, so a message printed twice fails as well as one
        // left out.
        EXPECT_EQ(1u, result.LinesWith(error.named).size()) << error.arguments << "\n"
                                                            << result.output;
        EXPECT_EQ(1u, result.LinesWith("usage: StowlarkPack").size()) << error.arguments;
        EXPECT_EQ("", result.standardOutput) << error.arguments;
    }
}

// Missing input is told apart from a usage error and from a refused list.
TEST(PackCommandLine, MissingInputExitsWithItsOwnCode) {
    TempFolder temp{"packmissing"};
    // The paths lie in a fresh folder, so they are certain to be absent, and they are quoted
    // because the temporary folder's path may contain blanks.
    const std::string lines[] = {"make \"" + temp.Path() + "absent.ini\" \"" + temp.Path() +
                                     "out\"",
                                 "check \"" + temp.Path() + "absent\""};
    for (const std::string& arguments : lines) {
        const PackerResult result = RunApart(arguments);
        EXPECT_EQ(4, result.exitCode) << arguments << "\n" << result.output;
        // The two commands word the message differently. The sum accepts either wording, but only
        // one such line in total.
        EXPECT_EQ(1u, result.LinesWith("cannot be read").size() +
                          result.LinesWith("cannot read the package list").size())
            << result.output;
    }
    // A `make` that cannot read its list must stop before it creates the output folder.
    EXPECT_FALSE(FolderExists(temp / "out"));
}

class PackOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFile(temp / "readme.txt", "the new read-me\r\n"));
        ASSERT_TRUE(WriteFile(temp / "list.ini", "[readme]\nfile=readme.txt\ntype=0\n"));
    }

    // The options come before the command word here. `/` binds tighter than `+`, so `temp / out`
    // is a finished path before the quotes are added. Give each call its own `out`, because `make`
    // refuses a folder that exists.
    PackerResult Make(const std::string& options, const std::string& out) {
        return RunApart(options + " make \"" + temp.Path() + "list.ini\" \"" + temp / out + "\"");
    }

    TempFolder temp{"packoutput"};
};

// Progress goes to a console only: a log file or a pipeline gets no progress
// lines, and --quiet keeps standard output empty too.
TEST_F(PackOutput, QuietAndVerbose) {
    const PackerResult plain = Make("", "plain");
    ASSERT_EQ(0, plain.exitCode) << plain.output;
    EXPECT_EQ("", plain.output);
    EXPECT_NE(std::string::npos, plain.standardOutput.find("made ")) << plain.standardOutput;
    EXPECT_EQ(std::string::npos, plain.standardOutput.find("sha256 ")) << plain.standardOutput;

    const PackerResult quiet = Make("--quiet", "quiet");
    ASSERT_EQ(0, quiet.exitCode) << quiet.output;
    EXPECT_EQ("", quiet.output);
    EXPECT_EQ("", quiet.standardOutput);

    const PackerResult verbose = Make("--verbose", "verbose");
    ASSERT_EQ(0, verbose.exitCode) << verbose.output;
    EXPECT_EQ("", verbose.output);
    // The list gives no version, so the cabinet's name starts with the section's name and a dash,
    // followed by digits taken from the content.
    EXPECT_NE(std::string::npos, verbose.standardOutput.find("  cabinet readme-"))
        << verbose.standardOutput;
    EXPECT_NE(std::string::npos, verbose.standardOutput.find(", sha256 "))
        << verbose.standardOutput;
}

// The JSON output is all that standard output holds, one object with the plan.
TEST_F(PackOutput, JsonPlanOfMake) {
    // Serial and code page are fixed here because their defaults depend on the clock and the
    // machine, and both are compared below.
    const PackerResult result = Make("--json --serial 77 --codepage 1252", "json");
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string& json = result.standardOutput;
    ASSERT_EQ('{', json.front()) << json;
    EXPECT_EQ("}\r\n", json.substr(json.size() - 3)) << json;
    // The first line feed must be the last character, which proves that the whole object stands on
    // one line.
    EXPECT_EQ(json.size() - 1, json.find('\n')) << "one line: " << json;
    // The backslash before readme.txt is doubled twice, once for C++ and once for JSON, so the
    // output holds two. The file size of 17 is the 15 characters of "the new read-me" and its two
    // line-end bytes.
    for (const char* member :
         {"\"command\":\"make\"", "\"codepage\":1252", "\"serial\":77", "\"section\":\"readme\"",
          "\"type\":0", "\"target\":\"{install}\\\\readme.txt\"", "\"fileSize\":17",
          "\"outcome\":\"installs\"", "\"failures\":[]"})
        EXPECT_NE(std::string::npos, json.find(member)) << member << "\n" << json;
    EXPECT_NE(std::string::npos, json.find("\"sha256\":\"")) << json;
}

} // namespace
