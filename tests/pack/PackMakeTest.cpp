#include "engine/Manifest.h"
#include "engine/Sha256.h"
#include "tests/pack/PackerRun.h"
#include "platform/UniqueHandle.h"
#include "tests/support/CabinetBuilder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>

using namespace pack_testing;
using namespace testing_support;

namespace {

class PackMake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFile(temp / "readme.txt", "the new read-me\r\n"));
        ASSERT_TRUE(WriteFile(temp / "other.txt", "another file\r\n"));
        ASSERT_TRUE(WriteFile(temp / "setup.exe", "MZ but no program"));
        ASSERT_TRUE(WriteFile(temp / "empty.txt", ""));
        ASSERT_TRUE(BuildCabinet(temp / "german.cab", {Member("german.dict", "headwords")}));
    }

    // Replaces list.ini at each call, so one test can run several lists in turn. `out` is a full
    // path and must not end with a backslash, which would escape the closing quote. The write is
    // checked with EXPECT because ASSERT can only be used in functions that return nothing.
    PackerResult Make(const std::string& list, const std::string& out,
                      const std::string& options = "", const PackerStart& start = {}) {
        EXPECT_TRUE(WriteFile(temp / "list.ini", list));
        return RunPacker("make " + options + " \"" + temp.Path() + "list.ini\" \"" + out + "\"",
                         start);
    }

    // The one problem line a refused list gives, checked to name the list's
    // file and `line`; empty when there is not exactly one.
    std::string OneProblemAt(const PackerResult& result, int line) {
        const std::vector<std::string> problems = result.LinesWith(temp / "list.ini:");
        EXPECT_EQ(1u, problems.size()) << result.output;
        if (problems.size() != 1)
            return {};
        const std::string prefix = temp / "list.ini:" + std::to_string(line) + ": ";
        EXPECT_EQ(0u, problems[0].find(prefix)) << problems[0];
        // EXPECT does not end the function, so a wrong prefix still arrives here. The empty result
        // then makes the caller's comparison fail too, as no expected problem text is found in it.
        return problems[0].compare(0, prefix.size(), prefix) == 0
                   ? problems[0].substr(prefix.size())
                   : std::string();
    }

    TempFolder temp{"packmake"};
};

struct RefusedList {
    const char* what;
    const char* list;
    int line;            // the line the problem is named at
    const char* problem; // the one problem expected, after the file and line, as it starts
    // Rows that leave this out run without options.
    const char* options = "";
};

const RefusedList kRefusedLists[] = {
    {"unknown type", "[a]\nfile=readme.txt\ntype=2\n", 3, "[a] type:"},
    {"type that is no number", "[a]\nfile=readme.txt\ntype=zero\n", 3, "[a] type:"},
    {"missing file", "[a]\nfile=absent.txt\ntype=0\n", 2, "[a] file:"},
    {"no file key", "[a]\ntype=0\n", 1, "[a] file:"},
    {"program that is none", "[a]\nfile=setup.exe\ntype=3\n", 2, "[a] file:"},
    {"empty file", "[a]\nfile=empty.txt\ntype=0\n", 2, "[a] file: empty: "},
    {"file that is already a cabinet", "[a]\nfile=german.cab\ntype=1\nname=german.dict\n", 2,
     "[a] file: this file is already a cabinet: "},
    {"version with a separator", "[a]\nfile=readme.txt\ntype=0\nversion=x\\y\n", 4, "[a] version:"},
    {"version as a device", "[a]\nfile=readme.txt\ntype=0\nversion=NUL\n", 4, "[a] version:"},
    {"path out of its folder", "[a]\nfile=readme.txt\ntype=0\npath=..\\\n", 4, "[a] path:"},
    {"path with a drive", "[a]\nfile=readme.txt\ntype=0\npath=C:\\docs\\\n", 4, "[a] path:"},
    {"name with a colon", "[a]\nfile=readme.txt\ntype=0\nname=read:me.txt\n", 4, "[a] name:"},
    {"target in the update folder", "[a]\nfile=readme.txt\ntype=0\npath=update\\\n", 4,
     "[a] path:"},
    {"target in the configuration folder", "[a]\nfile=readme.txt\ntype=5\npath=config\\\n", 4,
     "[a] path:"},
    {"name cut at .cab", "[a]\nfile=readme.txt\ntype=0\nname=readme.cab.txt\n", 4, "[a] name:"},
    {"path cut at .cab", "[a]\nfile=readme.txt\ntype=1\npath=x.cabinet\\\n", 4, "[a] path:"},
    {"path without its backslash", "[a]\nfile=readme.txt\ntype=0\npath=docs\n", 4, "[a] path:"},
    {"two packages of one version",
     "[a]\nfile=readme.txt\ntype=0\nversion=v1\n[b]\nfile=other.txt\ntype=1\nversion=V1\n", 8,
     "[b] version:"},
    {"two packages of one destination",
     "[a]\nfile=readme.txt\ntype=0\npath=docs\\\n[b]\nfile=other.txt\ntype=0\npath=DOCS\\\n"
     "name=readme.txt\n",
     8, "[b] path:"},
    {"a named copy onto another's destination",
     "[a]\nfile=readme.txt\ntype=0\npath=shared\\\n[b]\nfile=other.txt\ntype=4\n"
     "path=shared\\\nname=readme.txt\n",
     8, "[b] path:"},
    {"two packages of one member name",
     "[a]\nfile=readme.txt\ntype=0\npath=en\\\n[b]\nfile=other.txt\ntype=0\npath=de\\\n"
     "name=readme.txt\n",
     9, "[b] name:"},
    {"section given twice", "[a]\nfile=readme.txt\ntype=0\n[A]\nfile=other.txt\ntype=0\n", 4,
     "the section [A] appears twice (first on line 1)"},
    {"key with a slip", "[a]\nfile=readme.txt\ntype=0\npth=docs\\\n", 4,
     "unknown key pth, did you mean path?"},
    {"key with letters swapped", "[a]\nfile=readme.txt\ntype=0\nnmae=x.txt\n", 4,
     "unknown key nmae, did you mean name?"},
    {"key with letters turned", "[a]\nfile=readme.txt\ntype=0\nverison=v1\n", 4,
     "unknown key verison, did you mean version?"},
    {"key like none", "[a]\nfile=readme.txt\ntype=0\ncolour=red\n", 4,
     "unknown key colour (known: file, type, path, name, desc, version)"},
    {"key outside a section", "file=readme.txt\n[a]\nfile=readme.txt\ntype=0\n", 1,
     "the key file is outside a section"},
    {"key given twice", "[a]\nfile=readme.txt\nFile=other.txt\ntype=0\n", 3,
     "the key file appears twice in [a] (first on line 2)"},
    {"section of the updater", "[Update]\nfile=readme.txt\ntype=0\n", 1,
     "the section name [update] is the updater's own"},
    {"line of no kind", "[a]\nfile=readme.txt\ntype 0\n", 3, "neither a section"},
    {"section header not closed", "[a\nfile=readme.txt\ntype=0\n", 1, "a section header ends"},
    {"section header followed by text", "[a] b\nfile=readme.txt\ntype=0\n", 1,
     "a section header ends"},
    {"section without a name", "[ ]\nfile=readme.txt\ntype=0\n", 1, "a section without a name"},
    {"no type", "[a]\nfile=readme.txt\n", 1, "[a] type: missing"},
    {"UTF-8 without its mark", "[a]\nfile=readme.txt\ntype=0\nname=W\xC3\xB6rterbuch.txt\n", 4,
     "the list looks like UTF-8 but has no byte-order mark"},
    {"UTF-16", "\xFF\xFE[", 1, "saved as UTF-16"},
    {"marked UTF-8 that is none", "\xEF\xBB\xBF[a]\nfile=readme.txt\ntype=0\nname=W\xF6rter.txt\n",
     4, "not UTF-8 text"},
    {"text the code page cannot hold",
     "\xEF\xBB\xBF[a]\nfile=readme.txt\ntype=0\nname=W\xC3\xB6rterbuch.txt\n", 4,
     "[a] name: code page 1251 cannot hold \"W\xC3\xB6rterbuch.txt\"", "--codepage 1251"},
    {"text this machine cannot check by the updater's rules",
     "\xEF\xBB\xBF[a]\nfile=readme.txt\ntype=1\npath=\xE8\xAF\x8D\xE5\x85\xB8\\\n", 4,
     "[a] path: this machine's code page 1252 cannot hold", "--codepage 936"},
    {"code page list with undefined bytes", "[a]\nfile=readme.txt\ntype=0\nname=\x81\x20.txt\n", 4,
     "text that code page 932 does not define", "--codepage 932 --list-encoding codepage"},
};

void PrintTo(const RefusedList& row, std::ostream* out) {
    *out << row.what;
}

// PackMake already derives from testing::Test. WithParamInterface adds the parameter alone, where
// TestWithParam would bring in a second Test base.
class RefusedPackageList : public PackMake, public ::testing::WithParamInterface<RefusedList> {};

// A refused list writes nothing, not even beside OUTFOLDER, and names the one
// problem it has by the list's file and line, and by section and key.
TEST_P(RefusedPackageList, IsRefusedBeforeAnythingIsWritten) {
    const RefusedList& row = GetParam();
    const std::string out = temp / "out";
    const PackerResult result = Make(row.list, out, row.options);
    EXPECT_EQ(3, result.exitCode) << result.output;
    const std::string problem = OneProblemAt(result, row.line);
    EXPECT_EQ(0u, problem.find(row.problem)) << problem;
    EXPECT_EQ((std::vector<std::string>{"empty.txt", "german.cab", "list.ini", "other.txt",
                                        "readme.txt", "setup.exe"}),
              ListFolder(temp.Path()));
}

INSTANTIATE_TEST_SUITE_P(OneProblemEach, RefusedPackageList, ::testing::ValuesIn(kRefusedLists),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "name cut at .cab" becomes "name_cut_at__cab". Two rows
                             // must not become equal this way, because duplicate names are
                             // refused.
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a signed char gives for bytes from 0x80.
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// `options` has no default here, so each row must name it, if only as an empty string, for the
// members after it to line up.
struct AcceptedList {
    const char* what;
    const char* list;
    const char* options;
    std::vector<std::string> manifestHolds; // byte for byte
    // Counts the packages the reader returns; the [update] section is not among them.
    size_t packages;
};

void PrintTo(const AcceptedList& row, std::ostream* out) {
    *out << row.what;
}

const AcceptedList kAcceptedLists[] = {
    {"marked UTF-8 keeps its first section",
     "\xEF\xBB\xBF[first]\nfile=readme.txt\ntype=0\n[second]\nfile=other.txt\ntype=0\n",
     "",
     {"[first]\r\n", "[second]\r\n"},
     2},
    {"keys without letter case, values trimmed",
     "[a]\nFILE = readme.txt \n Type=0 \n  path = docs\\ \t\nDesc= The read-me\n",
     "",
     {"\r\npath=docs\\\r\n", "\r\ntype=0\r\n", "\r\ndesc=The read-me\r\n",
      "\r\nname=readme.txt\r\n"},
     1},
    {"comments and blank lines",
     "; the read-me\n# and nothing else\n\n[a] ; the first\n\nfile=readme.txt\ntype=0\n",
     "",
     {"[a]\r\n"},
     1},
    {"marked UTF-8 converted exactly",
     "\xEF\xBB\xBF[a]\nfile=readme.txt\ntype=0\nname=W\xC3\xB6rterbuch.txt\n",
     "--codepage 1252",
     {"\r\nname=W\xF6rterbuch.txt\r\n", "\r\ncodepage=1252\r\n"},
     1},
    {"UTF-8 by the option",
     "[a]\nfile=readme.txt\ntype=0\nname=W\xC3\xB6rterbuch.txt\n",
     "--list-encoding utf-8 --codepage 1252",
     {"\r\nname=W\xF6rterbuch.txt\r\n"},
     1},
    {"code page by the option",
     "[a]\nfile=readme.txt\ntype=0\nname=W\xC3\xB6rterbuch.txt\n",
     "--list-encoding codepage --codepage 1252",
     {"\r\nname=W\xC3\xB6rterbuch.txt\r\n"},
     1},
    {"UTF-8 for code page 65001 without the mark",
     "[a]\nfile=readme.txt\ntype=0\nname=W\xC3\xB6rterbuch.txt\n",
     "--codepage 65001",
     {"\r\nname=W\xC3\xB6rterbuch.txt\r\n", "\r\ncodepage=65001\r\n"},
     1},
    {"another machine's code page",
     "\xEF\xBB\xBF[a]\nfile=readme.txt\ntype=1\npath=caf\xC3\xA9\\\n",
     "--codepage 936",
     {"\r\npath=caf\xA8\xA6\\\r\n", "\r\ncodepage=936\r\n"},
     1},
    {"versions by default from the content",
     "[readme]\nfile=readme.txt\ntype=0\n[other]\nfile=other.txt\ntype=0\nversion=\n",
     "",
     {"[readme]\r\nversion=readme-", "[other]\r\nversion=other-"},
     2},
    {"the serial given",
     "[a]\nfile=readme.txt\ntype=0\n",
     "--serial 9223372036854775807 --codepage 1252",
     {"[update]\r\nserial=9223372036854775807\r\ncodepage=1252\r\n"},
     1},
};

class AcceptedPackageList : public PackMake, public ::testing::WithParamInterface<AcceptedList> {};

// What a publisher writes by hand is read as meant: the manifest holds the
// texts exactly, in the update's code page, and the updater's reader finds
// every package, passing the update's own section over.
TEST_P(AcceptedPackageList, GivesTheManifestMeant) {
    const AcceptedList& row = GetParam();
    const PackerResult result = Make(row.list, temp / "out", row.options);
    // Stops the test here on failure, since there would be no manifest to read below.
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::string manifest;
    ASSERT_TRUE(ReadFile(temp / "out\\updatef.conf", &manifest));
    for (const std::string& held : row.manifestHolds)
        EXPECT_NE(std::string::npos, manifest.find(held)) << held << "\n" << manifest;
    EXPECT_EQ(row.packages, ReadManifestPackages(temp / "out\\updatef.conf").size()) << manifest;
}

INSTANTIATE_TEST_SUITE_P(AsMeant, AcceptedPackageList, ::testing::ValuesIn(kAcceptedLists),
                         [](const auto& info) {
                             // Follows the same rule as the refused lists: every character but a
                             // letter or digit becomes an underscore, and the results must stay
                             // distinct.
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// The UTC time as the decimal yyyymmddhhmmss.
long long UtcSerial(std::time_t time) {
    std::tm utc = {};
    gmtime_s(&utc, &time);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return std::stoll(text);
}

// Without --serial the serial is the UTC time as yyyymmddhhmmss, so that a
// later update has a higher one, also after updates that carried the UTC
// seconds or the yyyymmddhhmm form; the code page is the machine's and is
// printed.
TEST_F(PackMake, SerialAndCodePageByDefault) {
    const long long before = UtcSerial(std::time(nullptr));
    const PackerResult result = Make("[a]\nfile=readme.txt\ntype=0\n", temp / "out");
    const long long after = UtcSerial(std::time(nullptr));
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string codePage = std::to_string(GetACP());
    EXPECT_EQ(1u, result.LinesWith("code page " + codePage + " (this machine's)").size())
        << result.output;
    std::string manifest;
    ASSERT_TRUE(ReadFile(temp / "out\\updatef.conf", &manifest));
    const std::string mark = "[update]\r\nserial=";
    ASSERT_EQ(0u, manifest.find(mark)) << manifest;
    const long long serial = std::stoll(manifest.substr(mark.size()));
    EXPECT_LE(before, serial);
    EXPECT_GE(after, serial);
    EXPECT_LT(202612210415LL, serial) << "above the yyyymmddhhmm form";
    EXPECT_NE(std::string::npos, manifest.find("\r\ncodepage=" + codePage + "\r\n")) << manifest;
}

// Given the previous update's folder, make refuses a serial that every signed
// updater which applied that update would refuse, and a previous folder
// without a readable manifest or serial.
TEST_F(PackMake, RefusesASerialNotAboveThePreviousUpdates) {
    const std::string list = "[a]\nfile=readme.txt\ntype=0\n";
    ASSERT_EQ(0, Make(list, temp / "previous", "--serial 20270101000000").exitCode);
    ASSERT_EQ(0, Make(list, temp / "far", "--serial 99990101000000").exitCode);
    ASSERT_TRUE(MakeFolders(temp / "empty"));
    const struct {
        const char* what;
        std::string options;
        long exitCode;
        const char* says; // one line holds it; empty for none
    } rows[] = {
        {"below", "--serial 5 --previous \"" + temp / "previous" + "\"", 2,
         "--serial 5 is not above the serial 20270101000000 of the previous update"},
        {"equal", "--serial 20270101000000 --previous \"" + temp / "previous" + "\"", 2,
         "is not above the serial 20270101000000"},
        {"above", "--serial 20270101000001 --previous \"" + temp / "previous" + "\"", 0, ""},
        {"clock below", "--previous \"" + temp / "far" + "\"", 2, "the clock's serial "},
        {"clock above", "--previous \"" + temp / "previous" + "\"", 0, ""},
        {"no manifest", "--previous \"" + temp / "empty" + "\"", 4, "--previous: no manifest"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string out = temp / "out";
        const PackerResult result = Make(list, out, row.options);
        EXPECT_EQ(row.exitCode, result.exitCode) << result.output;
        if (*row.says) {
            EXPECT_EQ(1u, result.LinesWith(row.says).size()) << result.output;
        }
        EXPECT_EQ(row.exitCode == 0, FolderExists(out)) << result.output;
        RemoveTree(out);
    }
}

// An explicit version that named other bytes in the previous update is
// warned of: a cache that keeps the old cabinet would break the new update.
TEST_F(PackMake, WarnsOfAVersionThatNamedOtherBytes) {
    const std::string options = "--previous \"" + temp / "previous" + "\"";
    ASSERT_EQ(0,
              Make("[a]\nfile=readme.txt\ntype=0\nversion=a-1\n", temp / "previous", "--serial 7")
                  .exitCode);
    const PackerResult same =
        Make("[a]\nfile=readme.txt\ntype=0\nversion=A-1\n", temp / "same", options);
    EXPECT_EQ(0, same.exitCode) << same.output;
    EXPECT_EQ(0u, same.LinesWith("warning: ").size()) << same.output;
    ASSERT_TRUE(WriteFile(temp / "readme.txt", "a newer read-me\r\n"));
    const PackerResult other =
        Make("[a]\nfile=readme.txt\ntype=0\nversion=a-1\n", temp / "other", options);
    EXPECT_EQ(0, other.exitCode) << other.output;
    EXPECT_EQ(1u, other.LinesWith("warning: [a] version a-1 named other bytes").size())
        << other.output;
}

// Folders of the work folders' names that another user planted beforehand,
// links to that user's folders, are never used nor emptied: the work folders
// take other names, and what the links point to stays whole.
TEST_F(PackMake, PlantedWorkFoldersAreNeverUsed) {
    TempFolder others{"packvictim"};
    ASSERT_TRUE(MakeFolders(others / "documents"));
    ASSERT_TRUE(WriteFile(others / "documents\\letter.txt", "dear"));
    ASSERT_TRUE(MakeFolders(others / "empty"));
    const std::string out = temp / "out";
    std::vector<std::string> planted;
    PackerStart start;
    // The work folders' names contain the packer's process id, so the links can be made only once
    // that id is passed in here.
    start.beforeStart = [&](unsigned long pid) {
        const std::string id = std::to_string(pid);
        // Both the plain ~making name and its first numbered substitute are taken, so the packer
        // must go on past a second collision and not just a first.
        const std::pair<std::string, std::string> links[] = {
            {out + "~making" + id, others / "documents"},
            {out + "~checking" + id, others / "empty"},
            {out + "~making" + id + "-1", others / "empty"}};
        for (const auto& [link, target] : links) {
            EXPECT_TRUE(PlantFolderLink(link, target)) << link;
            // Kept outside the callback, because the links must be removed after the checks.
            planted.push_back(link);
        }
    };
    const PackerResult result = Make("[a]\nfile=readme.txt\ntype=0\n", out, "", start);
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ("dear", ReadFileOr(others / "documents\\letter.txt"));
    // The exact listing shows that nothing was added to the linked folder, and the letter's text
    // above shows that nothing was taken or changed.
    EXPECT_EQ(std::vector<std::string>{"letter.txt"}, ListFolder(others / "documents"));
    EXPECT_TRUE(FolderExists(others / "empty"));
    // One package gives two files, the manifest and its cabinet, so the run finished properly
    // despite the taken names.
    EXPECT_EQ(2u, FilesBelow(out + "\\").size());
    for (const std::string& link : planted)
        RemoveFolderLink(link);
}

// The mark inside a work folder, as the packer writes it for a process.
std::string WorkMark(unsigned long processId, HANDLE process) {
    FILETIME times[4] = {};
    GetProcessTimes(process, &times[0], &times[1], &times[2], &times[3]);
    const unsigned long long started =
        static_cast<unsigned long long>(times[0].dwHighDateTime) << 32 | times[0].dwLowDateTime;
    return "StowlarkPack work folder\r\nprocess=" + std::to_string(processId) +
           "\r\nstarted=" + std::to_string(started) + "\r\n";
}

// Waits until the packer's work folder for `out` holds its mark: the run is
// making the cabinets then.
bool WaitForWorkFolder(const std::string& out, unsigned long processId) {
    const std::string mark = out + "~making" + std::to_string(processId) + "\\StowlarkPack.work";
    for (int i = 0; i < 600; ++i) {
        if (GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(50);
    }
    return false;
}

// Delivers a console's control event to the process as the console itself
// does: a thread of that process runs the system's control routine, which
// calls its handlers. The test shares no console with the packer.
bool SendConsoleEvent(unsigned long processId, DWORD event) {
    FARPROC routine = GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine");
    if (routine == nullptr)
        routine = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
    const CHandle process(OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                          PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
                                      FALSE, processId));
    if (routine == nullptr || !process)
        return false;
    const CHandle thread(CreateRemoteThread(
        process.Get(), nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(routine),
        reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr));
    return thread && WaitForSingleObject(thread.Get(), 10000) == WAIT_OBJECT_0;
}

// A dictionary that takes the compressor a while.
std::string LongDictionary() {
    std::string text;
    for (unsigned i = 0; text.size() < (48u << 20); ++i)
        text += "headword " + std::to_string(i * 2654435761u % 1000003) + ": a sense\r\n";
    return text;
}

// Ctrl-Break in the middle of a make ends it with its own exit code, and its
// work folders go: nothing is left beside OUTFOLDER.
TEST_F(PackMake, AnInterruptedMakeEndsNonZeroAndLeavesNothing) {
    ASSERT_TRUE(WriteFile(temp / "long.dict", LongDictionary()));
    TempFolder outs{"packinterrupt"};
    const std::string out = outs / "out";
    PackerStart start;
    bool found = false;
    bool sent = false;
    start.whileRunning = [&](unsigned long pid) {
        found = WaitForWorkFolder(out, pid);
        sent = found && SendConsoleEvent(pid, CTRL_BREAK_EVENT);
    };
    const PackerResult result = Make("[a]\nfile=long.dict\ntype=1\n", out, "", start);
    ASSERT_TRUE(found) << result.output;
    ASSERT_TRUE(sent) << result.output;
    EXPECT_EQ(6, result.exitCode) << result.output;
    EXPECT_EQ(1u, result.LinesWith("interrupted: nothing is left at OUTFOLDER").size())
        << result.output;
    EXPECT_EQ(std::vector<std::string>{}, ListFolder(outs.Path())) << result.output;
}

// The same for a check: it ends with the interruption's exit code, and its
// folder under %TEMP% goes.
TEST_F(PackMake, AnInterruptedCheckEndsNonZeroAndLeavesNothing) {
    ASSERT_TRUE(WriteFile(temp / "long.dict", LongDictionary()));
    ASSERT_EQ(0, Make("[a]\nfile=long.dict\ntype=1\n", temp / "out").exitCode);
    char folder[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetTempPathA(MAX_PATH + 1, folder));
    const std::string temporary = folder;
    std::string scratch;
    bool sent = false;
    PackerStart start;
    start.whileRunning = [&](unsigned long pid) {
        scratch = temporary + "StowlarkPack-check-" + std::to_string(pid);
        for (int i = 0; i < 600 && !FileExists(scratch + "\\StowlarkPack.work"); ++i)
            Sleep(20);
        sent = SendConsoleEvent(pid, CTRL_BREAK_EVENT);
    };
    const PackerResult result = RunPacker("check \"" + temp / "out" + "\"", start);
    ASSERT_TRUE(sent) << result.output;
    EXPECT_EQ(6, result.exitCode) << result.output;
    EXPECT_EQ(1u, result.LinesWith("interrupted: not every package was checked").size())
        << result.output;
    EXPECT_FALSE(FolderExists(scratch)) << result.output;
}

// A make killed in its work leaves its work folder; the next make beside the
// same OUTFOLDER removes it, as the mark proves it a run's that ended, and
// leaves every other folder of such a name: a running make's, one without the
// mark, and a link (whose target it never enters).
TEST_F(PackMake, ALaterMakeRemovesWhatAKilledOneLeft) {
    ASSERT_TRUE(WriteFile(temp / "long.dict", LongDictionary()));
    TempFolder outs{"packkilled"};
    TempFolder others{"packkilledvictim"};
    const std::string out = outs / "out";
    unsigned long killed = 0;
    PackerStart start;
    start.whileRunning = [&](unsigned long pid) {
        const CHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (WaitForWorkFolder(out, pid) && TerminateProcess(process.Get(), 9))
            killed = pid;
    };
    Make("[a]\nfile=long.dict\ntype=1\n", out, "", start);
    ASSERT_NE(0u, killed);
    const std::string left = out + "~making" + std::to_string(killed);
    ASSERT_TRUE(FolderExists(left));

    const std::string running = out + "~checking" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(MakeFolders(running));
    ASSERT_TRUE(WriteFile(running + "\\StowlarkPack.work",
                          WorkMark(GetCurrentProcessId(), GetCurrentProcess())));
    const std::string unmarked = out + "~making" + std::to_string(killed) + "-1";
    ASSERT_TRUE(MakeFolders(unmarked));
    std::string mark;
    ASSERT_TRUE(ReadFile(left + "\\StowlarkPack.work", &mark));
    ASSERT_TRUE(WriteFile(others / "StowlarkPack.work", mark));
    const std::string link = out + "~making" + std::to_string(killed) + "-2";
    ASSERT_TRUE(PlantFolderLink(link, others.Path().substr(0, others.Path().size() - 1)));

    const PackerResult again = Make("[a]\nfile=readme.txt\ntype=0\n", out);
    EXPECT_EQ(0, again.exitCode) << again.output;
    EXPECT_FALSE(FolderExists(left));
    EXPECT_TRUE(FolderExists(running));
    EXPECT_TRUE(FolderExists(unmarked));
    EXPECT_EQ(mark, ReadFileOr(others / "StowlarkPack.work"));
    RemoveFolderLink(link);
}

// The version that make gives a package: the section and the first 12 digits
// of its cabinet's SHA-256.
std::string VersionOf(const std::string& manifest, const std::string& section) {
    const std::string key = "[" + section + "]\r\nversion=";
    const size_t at = manifest.find(key);
    return at == std::string::npos
               ? std::string()
               : manifest.substr(at + key.size(),
                                 manifest.find("\r\n", at + key.size()) - at - key.size());
}

// A default name always stands for the same bytes: the file's new time makes
// another cabinet and so another name; with SOURCE_DATE_EPOCH the time is that
// one, and the cabinet stays the same.
TEST_F(PackMake, DefaultNamesStandForTheCabinetsBytes) {
    const std::string list = "[readme]\nfile=readme.txt\ntype=0\n";
    auto touch = [&](int days) {
        const CHandle file(CreateFileA((temp / "readme.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
        ULARGE_INTEGER when;
        when.QuadPart = 133000000000000000ULL + days * 864000000000ULL;
        const FILETIME time = {when.LowPart, when.HighPart};
        return SetFileTime(file.Get(), nullptr, nullptr, &time) != FALSE;
    };
    struct Made {
        std::string version;
        std::string cabinet;
    };
    auto make = [&](const std::string& out) {
        EXPECT_EQ(0, Make(list, temp / out, "--serial 7").exitCode);
        std::string manifest;
        EXPECT_TRUE(ReadFile(temp / out + "\\updatef.conf", &manifest));
        Made made{VersionOf(manifest, "readme"), ""};
        EXPECT_TRUE(ReadFile(temp / out + "\\update\\" + made.version + ".cab", &made.cabinet));
        std::string sha256;
        EXPECT_TRUE(FileSha256(temp / out + "\\update\\" + made.version + ".cab", &sha256));
        EXPECT_EQ("readme-" + sha256.substr(0, 12), made.version);
        return made;
    };
    ASSERT_TRUE(touch(0));
    const Made first = make("first");
    ASSERT_TRUE(touch(1));
    const Made touched = make("touched");
    EXPECT_NE(first.version, touched.version);
    EXPECT_NE(first.cabinet, touched.cabinet);

    SetEnvironmentVariableA("SOURCE_DATE_EPOCH", "1700000000");
    const Made epoch = make("epoch");
    ASSERT_TRUE(touch(2));
    const Made epochTouched = make("epochtouched");
    SetEnvironmentVariableA("SOURCE_DATE_EPOCH", nullptr);
    EXPECT_EQ(epoch.version, epochTouched.version);
    EXPECT_EQ(epoch.cabinet, epochTouched.cabinet);
    EXPECT_NE(first.version, epoch.version);
}

// An existing folder is refused even when it is empty, with the exit code of a usage error rather
// than of a refused list, and nothing is written into it.
TEST_F(PackMake, RefusesAnOutputFolderThatExists) {
    ASSERT_TRUE(MakeFolders(temp / "out"));
    const PackerResult result = Make("[a]\nfile=readme.txt\ntype=0\n", temp / "out");
    EXPECT_EQ(2, result.exitCode) << result.output;
    EXPECT_EQ(1u, result.LinesWith("exists already").size()) << result.output;
    EXPECT_TRUE(ListFolder(temp / "out").empty());
}

// Two makes of one list and serial, across a change of the clock's two-second
// step that member times are stored in, give the same bytes.
TEST_F(PackMake, SameListGivesTheSameBytes) {
    // One package gets its version from the content and the other states it, so both ways of
    // naming a cabinet are covered. The serial is fixed on both runs because the default is the
    // current time and would differ.
    const std::string list = "[readme]\nfile=readme.txt\ntype=0\npath=docs\\\ndesc=Read me\n"
                             "[other]\nfile=other.txt\ntype=5\npath=notes\\\nversion=other-7\n";
    ASSERT_EQ(0, Make(list, temp / "first", "--serial 7").exitCode);
    // 2100 milliseconds is longer than one two-second step, so the runs are sure to fall into
    // different steps and a member time taken from the clock would change the bytes.
    Sleep(2100);
    ASSERT_EQ(0, Make(list, temp / "second", "--serial 7").exitCode);
    const auto first = FilesBelow(temp / "first\\");
    // The manifest and two cabinets. Without this count, two empty results would compare as equal
    // and the test would pass for nothing.
    EXPECT_EQ(3u, first.size());
    EXPECT_EQ(first, FilesBelow(temp / "second\\"));
}

} // namespace
