#include "engine/Sha256.h"
#include "tests/pack/PackerRun.h"
#include "tests/support/CabinetBuilder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

using namespace pack_testing;
using namespace testing_support;

namespace {

// An update laid out by hand, as support finds one on a user's machine, with
// one fault of each kind the updater fails a package for.
class PackCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeFolders(update.Path() + "update"));
        ASSERT_TRUE(MakeFolders(install.Path() + "docs\\target.txt"));
        ASSERT_TRUE(MakeFolders(install.Path() + "Plugin\\VAZara08\\DICTS"));
        ASSERT_TRUE(WriteFile(install.Path() + "Stowlark.exe", "the installed updater"));
    }

    std::string Cabinet(const std::string& version) const {
        return update.Path() + "update\\" + version + ".cab";
    }

    // A package of one member; `size`, `sha256` and the member's content as
    // given, or else the cabinet's own and a line naming the section.
    void Add(const std::string& section, int type, const std::string& path, const std::string& name,
             const std::string& member, long size = -1, std::string sha256 = "",
             const std::string& content = "") {
        AddMembers(section, type, path, name,
                   {{member, content.empty() ? "content of " + section : content}}, size, sha256);
    }

    void AddMembers(const std::string& section, int type, const std::string& path,
                    const std::string& name, const std::vector<CabinetMember>& members,
                    long size = -1, std::string sha256 = "") {
        const std::string version = section + "-1";
        EXPECT_TRUE(BuildCabinet(Cabinet(version), members));
        std::string cabinet;
        EXPECT_TRUE(ReadFile(Cabinet(version), &cabinet));
        if (sha256.empty()) {
            EXPECT_TRUE(FileSha256(Cabinet(version), &sha256));
        }
        List(section, version, type, path, name,
             size < 0 ? static_cast<long>(cabinet.size()) : size, sha256);
    }

    void List(const std::string& section, const std::string& version, int type,
              const std::string& path, const std::string& name, long size,
              const std::string& sha256) {
        manifest += "[" + section + "]\r\nversion=" + version + "\r\nname=" + name +
                    "\r\npath=" + path + "\r\ntype=" + std::to_string(type) +
                    "\r\nsize=" + std::to_string(size) + "\r\nsha256=" + sha256 + "\r\n";
    }

    PackerResult Check(const std::string& options = "", const PackerStart& start = {}) {
        EXPECT_TRUE(WriteFile(update.Path() + "updatef.conf", manifest));
        // A quoted argument must not end with a backslash, which would escape the quote.
        auto bare = [](const std::string& folder) { return folder.substr(0, folder.size() - 1); };
        return RunPacker(options + " check --install \"" + bare(install.Path()) + "\" \"" +
                             bare(update.Path()) + "\"",
                         start);
    }

    TempFolder update{"packcheck"};
    TempFolder install{"packinstall"};
    std::string manifest;
};

struct Fault {
    const char* section;
    const char* reason;
};

TEST_F(PackCheck, ReportsEachFaultOnceOnItsPackage) {
    Add("good", 0, "docs\\", "readme.txt", "readme.txt");
    Add("size", 0, "docs\\", "size.txt", "size.txt", 12);
    Add("checksum", 0, "docs\\", "sum.txt", "sum.txt", -1, std::string(64, 'a'));
    Add("refused", 0, "..\\", "out.txt", "out.txt");
    List("missing", "missing-1", 0, "docs\\", "missing.txt", 100, "");
    Add("membername", 4, "shared\\", "shared.ini", "other.ini");
    Add("infolder", 0, "docs\\", "deep.txt", "sub\\deep.txt");
    Add("foldertarget", 0, "docs\\", "target.txt", "target.txt");
    Add("firstsame", 0, "one\\", "same.txt", "same.txt");
    Add("secondsame", 0, "two\\", "same.txt", "SAME.txt");
    const Fault faults[] = {{"size", "size: "},
                            {"checksum", "checksum: "},
                            {"refused", "refused text: "},
                            {"missing", "missing cabinet: "},
                            {"membername", "member name: "},
                            {"infolder", "member inside a folder: "},
                            {"foldertarget", "folder target: "},
                            {"secondsame", "shared member name: "}};

    const PackerResult result = Check();
    EXPECT_EQ(1, result.exitCode) << result.output;
    for (const Fault& fault : faults) {
        const std::vector<std::string> lines =
            result.LinesWith(std::string("[") + fault.section + "] ");
        ASSERT_FALSE(lines.empty()) << fault.section << "\n" << result.output;
        EXPECT_NE(std::string::npos, lines.front().find("(would fail)")) << lines.front();
        ASSERT_EQ(2u, lines.size()) << result.output;
        EXPECT_EQ(0u, lines[1].find(std::string("[") + fault.section + "] " + fault.reason))
            << lines[1];
    }
    for (const char* good : {"good", "firstsame"}) {
        const std::vector<std::string> lines = result.LinesWith(std::string("[") + good + "] ");
        ASSERT_EQ(1u, lines.size()) << result.output;
        EXPECT_EQ(std::string::npos, lines[0].find("would fail")) << lines[0];
    }
    EXPECT_EQ(1u, result.LinesWith("checked 10 packages: 8 would fail").size()) << result.output;
}

// A cabinet made by another tool installs one member per target, the first
// by name, under the target's name: a second member would be lost (and for a
// named copy the data folder would get another file than the install
// folder), so such a cabinet fails; a lone member of another name is
// installed under the target's name, and the check says so.
TEST_F(PackCheck, SaysWhichMemberIsInstalledAndFailsACabinetOfSeveral) {
    struct Row {
        const char* section;
        int type;
        std::vector<CabinetMember> members;
        const char* failure; // the start of the one failure; empty for none
        const char* installed;
    };
    const Row rows[] = {
        {"twodicts",
         1,
         {Member("twodicts-a.dat", "short"), Member("twodicts-b.dat", "the rest")},
         "members: ",
         "member \"twodicts-a.dat\" installed as \"twodicts.dict\", 1 other member deleted"},
        {"namedtoo",
         4,
         {Member("namedtoo-a.dat", "short"), Member("namedtoo.dict", "all")},
         "members: ",
         "member \"namedtoo-a.dat\" installed as \"namedtoo.dict\", member \"namedtoo.dict\" "
         "as the named copy"},
        {"program",
         6,
         {Member("program.dict", "all"), Member("program-1.txt", "more")},
         "members: ",
         "member \"program-1.txt\" installed as \"program.dict\", 1 other member deleted"},
        {"renamed",
         0,
         {Member("renamed-a.dat", "all")},
         "",
         "member \"renamed-a.dat\" installed as \"renamed.dict\""},
        {"named",
         5,
         {Member("Named.Dict", "all")},
         "",
         "member \"Named.Dict\" installed as \"named.dict\" and as the named copy"},
    };
    for (const Row& row : rows)
        AddMembers(row.section, row.type, std::string(row.section) + "\\",
                   std::string(row.section) + ".dict", row.members);

    const PackerResult result = Check();
    EXPECT_EQ(1, result.exitCode) << result.output;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section);
        const std::vector<std::string> lines =
            result.LinesWith(std::string("[") + row.section + "] ");
        ASSERT_EQ(*row.failure ? 2u : 1u, lines.size()) << result.output;
        EXPECT_EQ(*row.failure != 0, lines[0].find("(would fail)") != std::string::npos)
            << lines[0];
        if (*row.failure) {
            EXPECT_EQ(0u, lines[1].find(std::string("[") + row.section + "] " + row.failure))
                << lines[1];
        }
        const size_t at = result.output.find(lines[0]);
        const size_t next = result.output.find('\n', at);
        EXPECT_EQ(std::string("     ") + row.installed,
                  result.output.substr(next + 1,
                                       result.output.find_first_of("\r\n", next + 1) - next - 1))
            << result.output;
    }
    EXPECT_EQ(1u, result.LinesWith("checked 5 packages: 3 would fail").size()) << result.output;
}

// A large cabinet's checksum is read while the extractor unpacks it, a small
// one's after: either way a wrong one is reported, and before the other faults.
TEST_F(PackCheck, ReportsAWrongChecksumFirstWhateverTheCabinetsSize) {
    const struct {
        const char* section;
        size_t size;
    } cabinets[] = {{"small", 100}, {"large", 3 << 20}};
    for (const auto& c : cabinets)
        Add(c.section, 0, "docs\\", std::string(c.section) + ".txt",
            std::string(c.section) + ".txt", 12, std::string(64, 'a'), Noise(c.size, 3));
    const PackerResult result = Check();
    EXPECT_EQ(1, result.exitCode) << result.output;
    for (const auto& c : cabinets) {
        const std::string section = std::string("[") + c.section + "] ";
        const std::vector<std::string> lines = result.LinesWith(section);
        ASSERT_EQ(3u, lines.size()) << result.output;
        EXPECT_EQ(0u, lines[1].find(section + "checksum: ")) << lines[1];
        EXPECT_EQ(0u, lines[2].find(section + "size: ")) << lines[2];
    }
}

TEST_F(PackCheck, SoundUpdatePasses) {
    Add("readme", 0, "docs\\", "readme.txt", "readme.txt");
    Add("shared", 4, "shared\\", "shared.ini", "Shared.INI");
    const PackerResult result = Check();
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(1u, result.LinesWith("checked 2 packages: 0 would fail").size()) << result.output;
}

// Against an installation, what its disk holds decides: a read-only or hidden
// target becomes a conflict, a file where a target's folder must be makes the
// package fail, and a folder that is missing below the type's folder is made.
TEST_F(PackCheck, PredictsTheInstallation) {
    ASSERT_TRUE(WriteFile(install.Path() + "docs\\readonly.txt", "old"));
    ASSERT_TRUE(SetFileAttributesA((install.Path() + "docs\\readonly.txt").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteFile(install.Path() + "docs\\hidden.txt", "old"));
    ASSERT_TRUE(
        SetFileAttributesA((install.Path() + "docs\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(WriteFile(install.Path() + "blocker", "a file"));
    Add("readonly", 0, "docs\\", "readonly.txt", "readonly.txt");
    Add("hidden", 0, "docs\\", "hidden.txt", "hidden.txt");
    Add("blocked", 0, "blocker\\deeper\\", "x.txt", "x.txt");
    Add("newfolders", 0, "new\\deeper\\", "n.txt", "n.txt");
    struct Row {
        const char* section;
        const char* note;   // on the package's line of the apply order; empty for none
        const char* reason; // the line that says why; empty for none
    };
    const Row rows[] = {{"readonly", " (would be a conflict)", "would be a conflict: "},
                        {"hidden", " (would be a conflict)", "would be a conflict: "},
                        {"blocked", " (would fail)", "target folder: "},
                        {"newfolders", "", ""}};

    const PackerResult result = Check();
    EXPECT_EQ(1, result.exitCode) << result.output;
    for (const Row& row : rows) {
        const std::vector<std::string> lines =
            result.LinesWith(std::string("[") + row.section + "] ");
        ASSERT_EQ(*row.reason ? 2u : 1u, lines.size()) << row.section << "\n" << result.output;
        if (*row.note) {
            EXPECT_EQ(lines[0].size() - std::strlen(row.note), lines[0].rfind(row.note))
                << lines[0];
        } else {
            EXPECT_EQ(std::string::npos, lines[0].find("(would")) << lines[0];
        }
        if (*row.reason) {
            EXPECT_EQ(0u, lines[1].find(std::string("[") + row.section + "] " + row.reason))
                << lines[1];
        }
    }
    EXPECT_EQ(1u,
              result.LinesWith("checked 4 packages: 1 would fail, 2 would be a conflict").size())
        << result.output;
}

// The updater never makes a type's own folder: a dictionary for an
// installation without its dictionary folder would be a conflict. A folder
// that holds no Stowlark.exe, or none at all, is no installation to check
// against.
TEST_F(PackCheck, KnowsTheInstallationsFolders) {
    Add("dict", 1, "german\\", "german.dict", "german.dict");
    ASSERT_EQ(0, Check().exitCode);
    ASSERT_TRUE(RemoveDirectoryA((install.Path() + "Plugin\\VAZara08\\DICTS").c_str()));
    const PackerResult missing = Check();
    EXPECT_EQ(1, missing.exitCode) << missing.output;
    const std::vector<std::string> lines = missing.LinesWith("[dict] ");
    ASSERT_EQ(2u, lines.size()) << missing.output;
    EXPECT_NE(std::string::npos, lines[0].find("(would be a conflict)")) << lines[0];
    EXPECT_EQ(0u, lines[1].find("[dict] would be a conflict: the type's folder ")) << lines[1];

    ASSERT_TRUE(DeleteFileA((install.Path() + "Stowlark.exe").c_str()));
    const PackerResult none = Check();
    EXPECT_EQ(4, none.exitCode) << none.output;
    EXPECT_EQ(1u, none.LinesWith("is no installation: it holds no Stowlark.exe").size())
        << none.output;
    EXPECT_EQ(0u, none.LinesWith("apply order").size()) << none.output;
    const PackerResult mistyped =
        RunPacker("check --install \"" + install / "missing" + "\" \"" +
                  update.Path().substr(0, update.Path().size() - 1) + "\"");
    EXPECT_EQ(4, mistyped.exitCode) << mistyped.output;
}

// A folder of the check's work folder name under %TEMP%, planted beforehand as
// a link to another user's folder, is neither used nor emptied.
TEST_F(PackCheck, PlantedWorkFolderIsNeverUsed) {
    Add("readme", 0, "docs\\", "readme.txt", "readme.txt");
    TempFolder others{"packcheckvictim"};
    ASSERT_TRUE(WriteFile(others / "letter.txt", "dear"));
    char temp[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetTempPathA(MAX_PATH + 1, temp));
    std::string planted;
    PackerStart start;
    start.beforeStart = [&](unsigned long pid) {
        planted = std::string(temp) + "StowlarkPack-check-" + std::to_string(pid);
        EXPECT_TRUE(PlantFolderLink(planted, others.Path().substr(0, others.Path().size() - 1)));
    };
    const PackerResult result = Check("", start);
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(1u, result.LinesWith("checked 1 packages: 0 would fail").size()) << result.output;
    EXPECT_EQ("dear", ReadFileOr(others / "letter.txt"));
    EXPECT_EQ(std::vector<std::string>{"letter.txt"}, ListFolder(others.Path()));
    RemoveFolderLink(planted);
}

// The texts of a manifest are bytes of the code page it was made for; a check
// on a machine of another code page, or of a manifest without the mark, says so.
TEST_F(PackCheck, SaysWhenTheCodePageDiffers) {
    const unsigned machine = GetACP();
    const unsigned other = machine == 936 ? 950 : 936;
    struct Row {
        std::string mark;
        std::string warning; // empty for none
    };
    const Row rows[] = {
        {"[update]\r\nserial=5\r\ncodepage=" + std::to_string(other) + "\r\n",
         "warning: the update is made for code page " + std::to_string(other) +
             ", this machine's is " + std::to_string(machine)},
        {"", "warning: the manifest does not say which code page its texts are in"},
        {"[update]\r\nserial=5\r\ncodepage=" + std::to_string(machine) + "\r\n", ""},
    };
    Add("readme", 0, "docs\\", "readme.txt", "readme.txt");
    const std::string package = manifest;
    for (const Row& row : rows) {
        manifest = row.mark + package;
        const PackerResult result = Check();
        EXPECT_EQ(0, result.exitCode) << result.output;
        EXPECT_EQ(1u, result.LinesWith("checked 1 packages: 0 would fail").size()) << result.output;
        EXPECT_EQ(row.warning.empty() ? 0u : 1u, result.LinesWith("warning: ").size())
            << result.output;
        if (!row.warning.empty()) {
            EXPECT_EQ(1u, result.LinesWith(row.warning).size()) << result.output;
        }
    }
}

// A manifest that an editor saved anew, as UTF-8 or with a byte-order mark,
// would have the updater read other texts: check fails it. A signature beside
// a manifest that no check of a signed updater looks at is named.
TEST_F(PackCheck, FailsAManifestAnEditorSavedAnew) {
    Add("readme", 0, "docs\\", "W\xC3\xB6rter.txt", "W\xC3\xB6rter.txt");
    const std::string package = manifest;
    const struct {
        const char* what;
        std::string manifest;
        long exitCode;
        const char* says; // one line holds it
    } rows[] = {
        {"byte-order mark", "\xEF\xBB\xBF[update]\r\nserial=5\r\ncodepage=1252\r\n" + package, 1,
         "manifest: the manifest starts with a UTF-8 byte-order mark"},
        {"UTF-8 marked 1252", "[update]\r\nserial=5\r\ncodepage=1252\r\n" + package, 1,
         "manifest: the manifest's bytes are UTF-8 (an editor saved it so), not text of code "
         "page 1252"},
        {"UTF-8 marked 65001", "[update]\r\nserial=5\r\ncodepage=65001\r\n" + package, 0,
         "checked 1 packages: 0 would fail"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        manifest = row.manifest;
        const PackerResult result = Check();
        EXPECT_EQ(row.exitCode, result.exitCode) << result.output;
        EXPECT_EQ(1u, result.LinesWith(row.says).size()) << result.output;
        EXPECT_EQ(row.exitCode == 0 ? 0u : 1u, result.LinesWith("manifest: ").size())
            << result.output;
    }
    ASSERT_TRUE(WriteFile(update.Path() + "updatef.conf.sig", "an old signature"));
    const PackerResult signature = Check();
    EXPECT_EQ(0, signature.exitCode) << signature.output;
    EXPECT_EQ(1u, signature.LinesWith("updatef.conf.sig is no signature over this manifest").size())
        << signature.output;
}

// The findings as JSON: every package with its outcome and reasons.
TEST_F(PackCheck, JsonFindings) {
    Add("good", 0, "docs\\", "readme.txt", "readme.txt");
    Add("size", 0, "docs\\", "size.txt", "size.txt", 12);
    PackerStart start;
    start.separateOutput = true;
    const PackerResult result = Check("--json", start);
    EXPECT_EQ(1, result.exitCode) << result.output;
    const std::string& json = result.standardOutput;
    ASSERT_FALSE(json.empty()) << result.output;
    EXPECT_EQ('{', json.front()) << json;
    const std::pair<const char*, const char*> outcomes[] = {
        {"\"section\":\"good\"", "\"outcome\":\"installs\",\"failures\":[]"},
        {"\"section\":\"size\"",
         "\"outcome\":\"would fail\",\"failures\":[\"size: the manifest says 12 bytes"}};
    for (const auto& [section, outcome] : outcomes) {
        const size_t at = json.find(section);
        ASSERT_NE(std::string::npos, at) << section << "\n" << json;
        EXPECT_EQ(json.find("\"outcome\":", at), json.find(outcome, at)) << section << "\n" << json;
        EXPECT_NE(std::string::npos, json.find(outcome, at)) << section << "\n" << json;
    }
    EXPECT_NE(std::string::npos, json.find("\"wouldFail\":1")) << json;
    EXPECT_NE(std::string::npos, json.find("\"manifest\":null,\"signature\":\"none\"")) << json;

    // A check that ends early says why in JSON too.
    ASSERT_TRUE(DeleteFileA((update.Path() + "updatef.conf").c_str()));
    PackerStart separate;
    separate.separateOutput = true;
    const PackerResult none = RunPacker(
        "--json check \"" + update.Path().substr(0, update.Path().size() - 1) + "\"", separate);
    EXPECT_EQ(4, none.exitCode) << none.output;
    EXPECT_EQ(0u, none.standardOutput.find("{\"command\":\"check\",\"error\":\"no manifest: "))
        << none.standardOutput;
}

} // namespace
