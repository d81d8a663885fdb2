// The run log of whole runs: what support reads after a run, and that a log the
// program cannot write changes nothing about the run.
#include "StowlarkVersion.h"
#include "engine/RunLog.h"
#include "platform/AnsiText.h"
#include "tests/e2e/WholeRun.h"
#include "tests/support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace e2e_testing;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    if (at < text.size())
        lines.push_back(text.substr(at)); // a last line without its end
    return lines;
}

// The event of a line, after its time prefix and blank.
std::string EventOf(const std::string& line) {
    return HasLogTimePrefix(line) ? line.substr(line.find(' ', 24) + 1) : "<no time>" + line;
}

// The system's own text for an error, in the language of the prefix (Wine's
// messages follow the locale) and in the code page, as a test composes texts.
std::string SystemMessage(DWORD error) {
    wchar_t message[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, message, 512, nullptr);
    std::wstring text(message, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return WideToAnsi(text);
}

class RunLogOfAWholeRun : public WholeRun {
protected:
    // One package of every outcome. Sections are read in the order of their
    // names; the last one's name holds control bytes.
    void LayOut(Product& product) {
        const std::string& q = product.folder;
        EXPECT_TRUE(MakeFolders(q + "docs"));
        EXPECT_TRUE(WriteFile(q + "docs\\readme.txt", "old readme"));
        product.AddCabinet("a-installed", "readme-2", 0, "docs\\", "readme.txt", "readme.txt",
                           "new readme");
        // The named copy into the install folder meets a read-only file: a
        // conflict, whose extracted file must still be there afterwards, while
        // the data-folder copy of the same member is installed.
        DataFolder(userData, "profile");
        EXPECT_TRUE(MakeFolders(q + "profile"));
        EXPECT_TRUE(WriteFile(q + "profile\\user.ini", "[old]"));
        EXPECT_TRUE(SetFileAttributesA((q + "profile\\user.ini").c_str(), FILE_ATTRIBUTE_READONLY));
        product.AddCabinet("b-conflict", "user-5", 5, "profile\\", "user.ini", "user.ini", "[me]");
        product.AddCabinet("c-failed", "pack1", 0, "docs\\", "main.dat", "main.dat", "new", 1);
        product.AddProgram("d-ran", "tool-1", "RecordingProgram.exe");
        product.AddCabinet("e-passed-over", "other-1", 2, "", "other.dat", "other.dat", "x");
        product.AddCabinet("f\rodd\x01name\x7f", "odd-1", 0, "", "odd.dat", "odd.dat", "odd");
    }

    // Lays the product out and runs it to its end; the read-only file of the
    // conflict case is made writable again, so the product's folder can go.
    void RunLaidOut(Product& product) {
        LayOut(product);
        EXPECT_EQ(0, Run(product));
        ExpectRunEnded(product);
        EXPECT_TRUE(
            ConflictListIsSound(product.folder, {{product.folder + "profile\\user.ini", "[me]"}}));
        SetFileAttributesA((product.folder + "profile\\user.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
};

TEST_F(RunLogOfAWholeRun, TellsEveryStepOfTheRunInOrder) {
    Product product(temp.Path());
    const std::string& q = product.folder;
    RunLaidOut(product);

    const std::string log = ReadFileOr(logPath);
    ASSERT_EQ("\r\n", log.substr(log.size() - 2)) << "the log ends with a whole line";
    std::vector<std::string> events;
    for (const std::string& line : LinesOf(log)) {
        EXPECT_TRUE(HasLogTimePrefix(line)) << line;
        events.push_back(EventOf(line));
    }
    const std::string user = userData + "profile\\user.ini";
    std::vector<std::string> expected = {
        std::string("run start: Stowlark ") + kStowlarkFileVersion + ", install folder " + q +
            ", 6 packages, unsigned updater, checks nothing",
        "package [a-installed] type 0 version readme-2: installed " + q + "docs\\readme.txt",
        "package [b-conflict] type 5 version user-5: conflict " + q +
            "profile\\user.ini: error 5 (" + SystemMessage(ERROR_ACCESS_DENIED) + "); installed " +
            user,
        "package [c-failed] type 0 version pack1: failed size mismatch: the manifest says 1 bytes,",
        "package [d-ran] type 3 version tool-1: ran " + q + "update\\tool-1.cab",
        "package [e-passed-over] type 2 version other-1: passed over unknown type",
        "package [f\rodd\x01name\x7F] type 0 version odd-1: installed " + q + "odd.dat",
        "post-install script started",
        "conflicts written: 1",
        "cleanup: manifest deleted, 6 cabinets deleted",
        "main program restarted",
        "run end after ",
    };
    ASSERT_EQ(expected.size(), events.size()) << log;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string logged = Logged(expected[i]);
        EXPECT_EQ(logged, events[i].substr(0, logged.size())) << "line " << i;
    }

    // The conflict's source stays for the product, holding what its package
    // carried (the install of the same package extracted the member again
    // beside it), and its member went into the data folder all the same.
    EXPECT_EQ("[me]", ReadFileOr(product.Update("user.ini")));
    EXPECT_FALSE(PathExists(product.Update("user.ini~1")));
    EXPECT_EQ("[me]", ReadFileOr(user));
    EXPECT_EQ("[old]", ReadFileOr(q + "profile\\user.ini"));
}

// The publishing tool marks its manifest with the code page of its texts: a
// manifest read in another one names other files, which the log tells support
// right after the run's start; the run goes on all the same. A mark of this
// code page, or none (an older tool's manifest), adds no line.
TEST_F(RunLogOfAWholeRun, WarnsOfAManifestMarkedForAnotherCodePage) {
    const std::string own = std::to_string(GetACP());
    const std::string other = GetACP() == 1252 ? "936" : "1252";
    const std::string reading = ", its texts are read in code page " + own;
    const struct {
        const char* what;
        std::string section;
        std::string warning; // empty for none
    } cases[] = {
        {"another code page", "[update]\r\ncodepage=" + other + "\r\nserial=7\r\n",
         "warning: the manifest is made for code page " + other + reading},
        {"this code page", "[update]\r\nserial=7\r\ncodepage=" + own + "\r\n", ""},
        {"no mark", "[update]\r\nserial=7\r\n", ""},
        {"no code page", "[update]\r\ncodepage=utf-8\r\n",
         "warning: the manifest's code page mark \"utf-8\" names no code page" + reading},
        {"a package's section", "[update]\r\nversion=u-1\r\ncodepage=" + other + "\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveRunFiles();
        TempFolder folder{"marked"};
        Product product(folder.Path());
        product.AddCabinet("readme", "readme-2", 0, "", "readme.txt", "readme.txt", "new readme");
        product.manifest += c.section;

        EXPECT_EQ(0, Run(product));
        ExpectRunEnded(product);
        EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
        const std::string log = ReadFileOr(logPath);
        const std::vector<std::string> lines = LinesOf(log);
        ASSERT_LE(3u, lines.size()) << log;
        EXPECT_EQ(0u, EventOf(lines[0]).find("run start: ")) << log;
        const std::string second = EventOf(lines[1]);
        if (c.warning.empty()) {
            EXPECT_EQ(std::string::npos, log.find("code page")) << log;
            EXPECT_EQ(0u, second.find("package [readme]")) << log;
        } else {
            EXPECT_EQ(Logged(c.warning), second) << log;
            EXPECT_EQ(0u, EventOf(lines[2]).find("package [readme]")) << log;
        }
    }
}

// Size, attributes and content of every entry below a folder, by relative path.
std::map<std::wstring, std::tuple<DWORD, std::uint64_t, std::uint64_t>>
ContentBelow(const std::string& folder) {
    std::map<std::wstring, std::tuple<DWORD, std::uint64_t, std::uint64_t>> content;
    const std::wstring root = KeyOf(folder);
    const TreeSnapshot snapshot = TreeSnapshot::TakeFolders({AnsiToWide(folder)});
    for (const auto& [key, entry] : snapshot.Entries())
        content[key.substr(root.size())] = {entry.attributes, entry.size, entry.contentHash};
    return content;
}

std::string WithoutFolder(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
        text.erase(at, folder.size());
    return text;
}

// Writing the log never changes a run: a log held open by another program
// without sharing, or marked read-only, leaves the same files and the same
// conflict list as a run that writes its log, and the log as it was.
TEST_F(RunLogOfAWholeRun, LogThatCannotBeWrittenChangesNothing) {
    TempFolder plainFolder{"logged"};
    Product plain(plainFolder.Path());
    RunLaidOut(plain);
    const auto expectedFiles = ContentBelow(plain.folder);
    const std::string expectedList = WithoutFolder(ReadFileOr(conflictList), plain.folder);
    ASSERT_NE(std::string::npos, ReadFileOr(logPath).find("run end after "));

    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held without sharing" : "read-only");
        RemoveRunFiles();
        ASSERT_TRUE(WriteFile(logPath, "an earlier line\r\n"));
        CHandle holder;
        if (held)
            holder.Attach(CreateFileA(logPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        else
            ASSERT_TRUE(SetFileAttributesA(logPath.c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(!held || holder);

        TempFolder folder{"unlogged"};
        Product product(folder.Path());
        RunLaidOut(product);
        EXPECT_EQ(expectedFiles, ContentBelow(product.folder));
        EXPECT_EQ(expectedList, WithoutFolder(ReadFileOr(conflictList), product.folder));
        holder.Close();
        SetFileAttributesA(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ("an earlier line\r\n", ReadFileOr(logPath));
    }
}

} // namespace
