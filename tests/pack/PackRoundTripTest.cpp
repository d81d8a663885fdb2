/*
 * Packs one list, runs the updater on the result and checks that files land where the packer said.
 * The fixture's product lives in a temporary folder and must receive the packer's cabinets and
 * updatef.conf before the run. The packer's printed lines then drive the check: each names a
 * section and its targets, and a target becomes a real path whose content is compared with the
 * source text.
 */
#include "tests/e2e/WholeRun.h"
#include "tests/pack/PackerRun.h"

#include <map>

using namespace e2e_testing;
using namespace pack_testing;

namespace {

// The targets of one printed package line ("installs X and the named copy Y").
std::vector<std::string> PrintedTargets(const std::string& line) {
    // The named copy comes first in the result: "installs A and the named copy B" gives B, then A.
    // A line without "installs " gives no targets.
    std::vector<std::string> targets;
    const size_t installs = line.find("installs ");
    if (installs == std::string::npos)
        return targets;
    std::string rest = line.substr(installs + 9);
    const std::string copy = " and the named copy ";
    const size_t at = rest.find(copy);
    if (at != std::string::npos) {
        targets.push_back(rest.substr(at + copy.size()));
        rest.resize(at);
    }
    targets.push_back(rest);
    return targets;
}

// `open` must occur in the line. When `close` does not follow it, the result runs to the end of
// the line.
std::string Between(const std::string& line, const std::string& open, const std::string& close) {
    const size_t start = line.find(open) + open.size();
    return line.substr(start, line.find(close, start) - start);
}

class PackRoundTrip : public WholeRun {
protected:
    std::string Real(std::string printed) {
        const std::pair<const char*, std::string> labels[] = {{"{install}\\", product.folder},
                                                              {"{all users}\\", commonData},
                                                              {"{this user}\\", userData}};
        for (const auto& [label, folder] : labels) {
            // The label is cut off together with its backslash, so the folder must end with one:
            // "{install}\docs\a.txt" becomes product.folder + "docs\a.txt".
            if (printed.compare(0, std::string(label).size(), label) == 0)
                return folder + printed.substr(std::string(label).size());
        }
        ADD_FAILURE() << "no folder label: " << printed;
        return printed;
    }

    Product product{temp.Path()};
};

// A dictionary large enough that the packer compresses it in pieces.
std::string LargeDictionary() {
    std::string text;
    // The multiplication wraps at 32 bits, so the numbers jump about yet are the same in each run:
    // 0, 56132, 73812 for the first three. The loop ends with the first line that brings the text
    // to 9437505 bytes or more.
    for (unsigned i = 0; text.size() < (9u << 20) + 321; ++i)
        text += "headword " + std::to_string(i * 2654435761u % 100003) + ": its sense\r\n";
    return text;
}

// A list of every type, made by the packer, is installed by a whole run of
// the updater exactly where the packer said.
TEST_F(PackRoundTrip, UpdaterInstallsWhatMakePrinted) {
    const std::string sources = temp / "sources\\";
    ASSERT_TRUE(MakeFolders(sources));
    const std::map<std::string, std::pair<std::string, std::string>> sourceOf = {
        {"readme", {"readme.txt", "the new read-me\r\n"}},
        {"english", {"english.dict", LargeDictionary()}},
        {"shared", {"shared.ini", "shared settings\r\n"}},
        {"profile", {"user.ini", "own settings\r\n"}},
        {"extras", {"extra.dat", "extra data\r\n"}}};
    for (const auto& [section, source] : sourceOf)
        ASSERT_TRUE(WriteFile(sources + source.first, source.second)) << section;
    ASSERT_TRUE(CopyProgram(ThisProgramFolder() + "RecordingProgram.exe", sources + "tool.exe"));
    ASSERT_TRUE(WriteFile(sources + "list.ini",
                          "[readme]\nfile=readme.txt\ntype=0\npath=docs\\\n"
                          "[english]\nfile=english.dict\ntype=1\npath=english\\\n"
                          "[tool]\nfile=tool.exe\ntype=3\n"
                          "[shared]\nfile=shared.ini\ntype=4\npath=packtest\\\n"
                          "[profile]\nfile=user.ini\ntype=5\npath=packtest\\\n"
                          "[extras]\nfile=extra.dat\ntype=6\npath=extras\\\n"));
    DataFolder(commonData, "packtest");
    DataFolder(userData, "packtest");
    ASSERT_TRUE(MakeFolders(product.folder + "Plugin\\VAZara08\\DICTS\\english"));

    const std::string made = temp / "made";
    const PackerResult result = RunPacker("make \"" + sources + "list.ini\" \"" + made + "\"");
    ASSERT_EQ(0, result.exitCode) << result.output;
    // The copy fails when the name is already taken, so a cabinet cannot silently replace a file
    // in the product's update folder.
    for (const std::string& cabinet : ListFolder(made + "\\update"))
        ASSERT_TRUE(CopyFileA((made + "\\update\\" + cabinet).c_str(),
                              product.Update(cabinet).c_str(), TRUE));
    product.manifest = ReadFileOr(made + "\\updatef.conf");

    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);

    std::vector<std::string> installed;
    for (const std::string& line : result.LinesWith(" version ")) {
        const std::string section = Between(line, "[", "]");
        // The program has no entry in sourceOf, where at() would throw. It is judged by the log
        // named after its printed version.
        if (section == "tool") {
            const std::string version = Between(line, " version ", ":");
            EXPECT_EQ("\n", ReadFileOr(product.Update(version + ".log"))) << "the program ran";
            continue;
        }
        for (const std::string& target : PrintedTargets(line)) {
            EXPECT_EQ(sourceOf.at(section).second, ReadFileOr(Real(target))) << line;
            installed.push_back(target);
        }
    }
    // Without this count the loop would pass when no line matched. Five sections have a source
    // text, so with one line each, seven targets take two named copies.
    EXPECT_EQ(7u, installed.size()) << result.output;
    EXPECT_EQ(std::string::npos, ReadFileOr(conflictList, "").find('[')) << "no conflict";
}

} // namespace
