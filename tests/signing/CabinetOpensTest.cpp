// Each cabinet is opened once in a run, and that one open file serves its
// size, its hash (in the admission of a signed updater and in the apply loop)
// and every extraction (a named copy and the main target for types 4 and 5):
// a second open by the path could read another file than the one checked.
// The opens are counted where no program can hide one, by the Unix side's
// file events on the update folder, for the signed and the unsigned updater.
#include "tests/e2e/WholeRun.h"
#include "tests/signing/SignedRun.h"
#include "tests/signing/UnixSide.h"
#include "tests/signing/UpdateSigning.h"
#include "tests/support/SignedCopies.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace e2e_testing;
using namespace signing_testing;

namespace {

// Watches a folder for file opens and deletions on the Unix side while it
// lives, as lines "<events> <name>".
class CFolderWatch {
public:
    explicit CFolderWatch(const std::string& folder) {
        const std::string script = "inotifywait -m -e open,delete --format '%e %f' -o '" +
                                   UnixPath(m_events) + "' '" + UnixPath(folder) + "' 2> '" +
                                   UnixPath(m_ready) +
                                   "' &\n"
                                   "watcher=$!\n"
                                   "i=0\n"
                                   "while [ ! -e '" +
                                   UnixPath(m_stop) +
                                   "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                   "kill $watcher\n"
                                   "wait $watcher\n"
                                   "touch '" +
                                   UnixPath(m_done) + "'\n";
        EXPECT_TRUE(WriteFile(m_script, script));
        EXPECT_TRUE(StartUnixProgram("/bin/sh " + Quoted(UnixPath(m_script))));
        m_watching = WaitForContentWith(m_ready, "Watches established", 30000);
        EXPECT_TRUE(m_watching) << "no watch on the Unix side: " << ReadFileOr(m_ready);
    }
    ~CFolderWatch() { Stop(); }
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    bool Watching() const { return m_watching; }

    // Every event seen, once the watch has ended.
    std::vector<std::string> Events() {
        Stop();
        std::vector<std::string> lines;
        std::istringstream events(ReadFileOr(m_events));
        for (std::string line; std::getline(events, line);)
            lines.push_back(line);
        return lines;
    }

private:
    void Stop() {
        if (m_stopped)
            return;
        m_stopped = true;
        EXPECT_TRUE(WriteFile(m_stop, ""));
        EXPECT_TRUE(WaitForFile(m_done, 30000)) << "the watch did not end";
    }

    TempFolder m_folder{"watch"};
    const std::string m_script = m_folder / "watch.sh";
    const std::string m_events = m_folder / "events";
    const std::string m_ready = m_folder / "ready";
    const std::string m_stop = m_folder / "stop";
    const std::string m_done = m_folder / "done";
    bool m_watching = false;
    bool m_stopped = false;
};

// How often each name was opened before it was deleted, and whether it was:
// opens after a deletion belong to another file of that name.
struct OpensOfName {
    int opens = 0;
    bool deleted = false;
};

std::map<std::string, OpensOfName> OpensBeforeDeletion(const std::vector<std::string>& events) {
    std::map<std::string, OpensOfName> names;
    for (const std::string& line : events) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank + 1 == line.size())
            continue;
        const std::string kinds = "," + line.substr(0, blank) + ",";
        OpensOfName& name = names[line.substr(blank + 1)];
        if (name.deleted)
            continue;
        if (kinds.find(",OPEN,") != std::string::npos)
            ++name.opens;
        if (kinds.find(",DELETE,") != std::string::npos)
            name.deleted = true;
    }
    return names;
}

// The signing files go as for every signed run, the all-users serial record
// among them, which a type-4 package's commit leaves.
class CabinetOpens : public SignedUpdate, public ::testing::WithParamInterface<bool> {
protected:
    static void Add(Product& product, const std::string& version, int type, const std::string& path,
                    const std::string& name, const std::string& content) {
        product.AddCabinet(version, version, type, path, name, name, content);
        product.manifest += "sha256=" + Sha256Of(product.Update(version + ".cab")) + "\r\n";
    }
};

TEST_P(CabinetOpens, EachCabinetIsOpenedOnceForItsSizeHashAndExtractions) {
    const bool signedUpdater = GetParam();
    Product product(temp.Path());
    if (signedUpdater) {
        ASSERT_TRUE(
            CopyProgram(ThisProgramFolder() + kSignedUpdater, product.folder + "Stowlark.exe"));
    }
    const std::string shared = DataFolder(commonData, "shared");
    const std::string profile = DataFolder(userData, "profile");
    ASSERT_TRUE(MakeFolders(product.folder + "Plugin\\VAZara08\\DICTS\\english"));
    Add(product, "readme-2", 0, "", "readme.txt", "new readme");
    Add(product, "dict-7", 1, "english\\", "english.dict", "words");
    Add(product, "shared-3", 4, "shared\\", "shared.ini", "[all]");
    Add(product, "user-5", 5, "profile\\", "user.ini", "[me]");
    const std::vector<std::string> cabinets = {"readme-2.cab", "dict-7.cab", "shared-3.cab",
                                               "user-5.cab"};

    CFolderWatch watch(product.folder + "update");
    ASSERT_TRUE(watch.Watching());
    if (signedUpdater) {
        ASSERT_TRUE(PublishManifest(WithSerial(product.manifest, "12"), "publisher", manifestPath));
        product.manifest.clear();
    }
    EXPECT_EQ(0, Run(product));
    ExpectRunEnded(product);
    EXPECT_EQ("new readme", ReadFileOr(product.folder + "readme.txt"));
    EXPECT_EQ("[all]", ReadFileOr(shared + "shared.ini"));
    EXPECT_EQ("[all]", ReadFileOr(product.folder + "shared\\shared.ini"));
    EXPECT_EQ("[me]", ReadFileOr(profile + "user.ini"));
    EXPECT_EQ("[me]", ReadFileOr(product.folder + "profile\\user.ini"));

    const std::vector<std::string> events = watch.Events();
    const std::map<std::string, OpensOfName> opens = OpensBeforeDeletion(events);
    std::string seen;
    for (const std::string& event : events)
        seen += event + "\n";
    for (const std::string& cabinet : cabinets) {
        SCOPED_TRACE(cabinet);
        const auto found = opens.find(cabinet);
        ASSERT_TRUE(found != opens.end()) << seen;
        EXPECT_TRUE(found->second.deleted) << seen;
        // The system opens a file to delete it: the last open is the
        // cleanup's.
        EXPECT_EQ(2, found->second.opens) << "opened once for its use and once to be deleted\n"
                                          << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(Updater, CabinetOpens, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Signed" : "Unsigned");
                         });

} // namespace
