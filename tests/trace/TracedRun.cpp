// One whole run over every destination type, made to be traced: trace-run.sh
// runs this program under strace and checks in the trace that every file the
// run replaces was flushed to the disk before it was renamed into place. The
// run must do its work, and the Unix paths of the files it replaces go to the
// file that STOWLARK_TRACE_TARGETS names, one a line.
#include "tests/proof/HostileCase.h"
#include "tests/proof/ProofCabinets.h"
#include "tests/proof/ProofProduct.h"
#include "tests/support/ConflictListCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;

namespace proof {
namespace {

// Wine's own export: the Unix path of a Windows path, from the process heap.
using UnixFileNameFn = char*(__cdecl*)(const wchar_t*);

std::string UnixPathOf(const std::string& path) {
    // Through the generic function type, which converts to any other without a
    // warning.
    const auto unixFileName = reinterpret_cast<UnixFileNameFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr)
        return std::string();
    const std::wstring wide(path.begin(), path.end());
    char* unixPath = unixFileName(wide.c_str());
    if (unixPath == nullptr)
        return std::string();
    const std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

constexpr char kConflictContent[] = "no place for it\n";

struct Target {
    std::string path;
    std::string content;
};

class TracedUpdate {
public:
    explicit TracedUpdate(const ProofProduct& product) : m_product(product) {}

    // A package of `type` that carries `name`; its targets hold old content.
    void Add(int16_t type, const std::string& name) {
        const std::string version = "traced-" + std::to_string(m_count++);
        const std::string content = "new content of " + name + "\n";
        const std::string cabinet = CabinetBytes({{name, content}});
        WriteFile(m_product.Update() + version + ".cab", cabinet);
        m_manifest += Section(version, {{"version", version},
                                        {"name", name},
                                        {"path", ""},
                                        {"type", std::to_string(type)},
                                        {"size", std::to_string(cabinet.size())}});
        for (const std::string& folder : Folders(type)) {
            WriteFile(folder + name, "old content\n");
            m_targets.push_back({folder + name, content});
        }
    }

    // A package whose destination folder cannot be made (a file has its name):
    // its copy fails and is recorded in the conflict list.
    void AddConflict(const std::string& name) {
        // A missing folder alone is made by the run: the file must stand there.
        EXPECT_TRUE(WriteFile(m_product.Dictionary() + "missing", "a file, not a folder\n"));
        m_carried[m_product.Dictionary() + "missing\\" + name] = kConflictContent;
        const std::string cabinet = CabinetBytes({{name, kConflictContent}});
        WriteFile(m_product.Update() + "conflict.cab", cabinet);
        m_manifest += Section("conflict", {{"version", "conflict"},
                                           {"name", name},
                                           {"path", "missing\\"},
                                           {"type", "1"},
                                           {"size", std::to_string(cabinet.size())}});
    }

    const std::string& Manifest() const { return m_manifest; }
    const std::vector<Target>& Targets() const { return m_targets; }
    // What the packages whose copies fail carried, by destination.
    const CarriedContent& Carried() const { return m_carried; }

private:
    std::vector<std::string> Folders(int16_t type) const {
        switch (type) {
        case 1:
            return {m_product.Dictionary()};
        case 4:
            return {m_product.CommonData(), m_product.Install()};
        case 5:
            return {m_product.UserData(), m_product.Install()};
        default:
            return {m_product.Install()};
        }
    }

    const ProofProduct& m_product;
    std::string m_manifest;
    std::vector<Target> m_targets;
    CarriedContent m_carried;
    int m_count = 0;
};

TEST(TracedRun, ReplacesTheTargetOfEveryDestinationTypeAndRecordsTheConflict) {
    const char* targetList = std::getenv("STOWLARK_TRACE_TARGETS");
    ASSERT_NE(targetList, nullptr) << "run by trace-run.sh, which names the list of targets";

    ProofProduct product;
    TracedUpdate update(product);
    for (const int16_t type : {0, 1, 4, 5, 6})
        update.Add(type, "type" + std::to_string(type) + ".dat");
    update.AddConflict("nowhere.dat");
    ASSERT_TRUE(product.WriteManifest(update.Manifest()));

    const RunOutcome outcome = product.Run();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_TRUE(outcome.mainProgramStarted);

    std::string list;
    const auto listPath = [&list](const std::string& path) {
        const std::string unixPath = UnixPathOf(path);
        EXPECT_FALSE(unixPath.empty()) << path;
        list += unixPath + "\n";
    };
    for (const Target& target : update.Targets()) {
        EXPECT_EQ(target.content, ReadFileOr(target.path)) << target.path;
        listPath(target.path);
    }
    const std::string conflicts = ReadFileOr(product.ConflictList());
    EXPECT_NE(std::string::npos, conflicts.find("missing\\nowhere.dat")) << conflicts;
    EXPECT_TRUE(ConflictListIsSound(product.Install(), update.Carried()));
    listPath(product.ConflictList());
    EXPECT_TRUE(WriteFile(targetList, list));
}

} // namespace
} // namespace proof
