// An update of 40 packages killed at ten points spread over the run: right
// after the kill every target holds its old content, its new content, or is
// missing while its aside file holds the old content; a second run then leaves
// every target as an uninterrupted run does.
#include "engine/RunLog.h"
#include "tests/proof/HostileCase.h"
#include "tests/proof/ProofCabinets.h"
#include "tests/proof/ProofProduct.h"
#include "tests/support/ConflictListCheck.h"

#include "ini/ox_inifile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

using namespace testing_support;

namespace proof {
namespace {

constexpr int kPackages = 40;
constexpr int kKillPoints = 10;
constexpr int kProgramPackage = 20;
constexpr int kHeldOpenPackage = 17;
constexpr size_t kBigMember = 4u << 20;

bool IsReadOnlyTarget(int i) {
    return i % 7 == 3;
}
bool IsBig(int i) {
    return i % 4 == 1;
}

int16_t TypeOf(int i) {
    static const int16_t kTypes[] = {0, 1, 4, 5, 6, 0, 1, 0};
    return i == kProgramPackage ? 3 : kTypes[i % 8];
}

std::string NameOf(int i) {
    char name[16];
    std::snprintf(name, sizeof(name), "k-%02d.dat", i);
    return name;
}

std::string PathOf(int i) {
    return i % 3 == 0 ? "sub\\" : "";
}

// One file that a package replaces, and the contents it may hold.
struct Target {
    int package;
    std::string label; // the same for every product, for comparing runs
    std::string path;
    std::string oldContent;
    std::string newContent;
    bool namedCopy; // the install-folder copy of a data-folder package
};

// The 40 packages of the update, their cabinets and their targets, laid out
// in one product.
class KillableUpdate {
public:
    explicit KillableUpdate(const ProofProduct& product) : m_product(product) {
        for (int i = 0; i < kPackages; ++i)
            AddPackage(i);
        EXPECT_TRUE(product.WriteManifest(m_manifest));
        HoldOpen();
    }

    // The held target is held only while the updater runs: its content can be
    // read only once it is let go.
    void HoldOpen() {
        const std::string& path = m_targets[m_heldTarget].path;
        m_held.Attach(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(m_held.IsValid()) << path;
    }
    void LetGo() { m_held.Close(); }

    const std::vector<Target>& Targets() const { return m_targets; }
    // Targets that no run can replace, each listed as a conflict: the one held
    // open, and read-only ones that a named copy would overwrite in place.
    bool StaysOld(const Target& target) const {
        return &target == &m_targets[m_heldTarget] ||
               (IsReadOnlyTarget(target.package) && target.namedCopy);
    }
    // What the packages carried for each target: what a conflict must promise.
    CarriedContent Carried() const {
        CarriedContent carried;
        for (const Target& target : m_targets)
            carried[target.path] = target.newContent;
        return carried;
    }
    // The first target of package i.
    const Target& TargetOf(int i) const { return m_targets[m_firstTarget.at(i)]; }

    // Label -> content of every target and aside file, "<missing>" for none.
    std::map<std::string, std::string> State() const {
        std::map<std::string, std::string> state;
        for (const Target& target : m_targets) {
            state[target.label] = ReadFileOr(target.path);
            state[target.label + " aside"] = ReadFileOr(target.path + "rename_file");
        }
        return state;
    }

private:
    void AddPackage(int i) {
        const std::string name = NameOf(i);
        const std::string version = "pack-" + std::to_string(i);
        const std::string content =
            IsBig(i) ? RandomText(kBigMember, 100 + i) : "new content of " + name + "\n";
        std::string cabinet;
        if (TypeOf(i) == 3)
            ReadFile(ThisProgramFolder() + "RecordingProgram.exe", &cabinet);
        else
            cabinet = CabinetBytes({{name, content}});
        WriteFile(m_product.Update() + version + ".cab", cabinet);
        m_manifest += Section(version, {{"version", version},
                                        {"name", name},
                                        {"path", PathOf(i)},
                                        {"type", std::to_string(TypeOf(i))},
                                        {"size", std::to_string(cabinet.size())}});
        m_firstTarget[i] = m_targets.size();
        if (i == kHeldOpenPackage)
            m_heldTarget = m_targets.size();
        const bool namedCopies = TypeOf(i) == 4 || TypeOf(i) == 5;
        for (const auto& [base, label] : Bases(TypeOf(i)))
            AddTarget(i, base + PathOf(i) + name, label + PathOf(i) + name, content,
                      namedCopies && base == m_product.Install());
    }

    std::vector<std::pair<std::string, std::string>> Bases(int16_t type) const {
        switch (type) {
        case 1:
            return {{m_product.Dictionary(), "dictionary\\"}};
        case 3:
            return {};
        case 4:
            return {{m_product.CommonData(), "common\\"}, {m_product.Install(), "install\\"}};
        case 5:
            return {{m_product.UserData(), "user\\"}, {m_product.Install(), "install\\"}};
        default:
            return {{m_product.Install(), "install\\"}};
        }
    }

    void AddTarget(int i, const std::string& path, const std::string& label,
                   const std::string& content, bool namedCopy) {
        const std::string old = "old content of " + label + "\n";
        MakeFolders(path.substr(0, path.find_last_of('\\') + 1));
        WriteFile(path, old);
        if (IsReadOnlyTarget(i))
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        m_targets.push_back({i, label, path, old, content, namedCopy});
    }

    const ProofProduct& m_product;
    std::string m_manifest;
    std::vector<Target> m_targets;
    std::map<int, size_t> m_firstTarget;
    size_t m_heldTarget = 0;
    CHandle m_held; // no sharing: the run can neither move nor replace it
};

struct FileState {
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    DWORD attributes = 0;
    bool operator==(const FileState& other) const {
        return exists == other.exists && size == other.size && writeTime == other.writeTime &&
               attributes == other.attributes;
    }
};

FileState StateOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileState state;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return state;
    state.exists = true;
    state.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    state.writeTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                      data.ftLastWriteTime.dwLowDateTime;
    state.attributes = data.dwFileAttributes;
    return state;
}

constexpr DWORD kKillExitCode = 99;

// Kills the run; true when the kill ended it. TerminateProcess also succeeds on
// a process that has already ended (under Wine at least): only the run's exit
// code tells a kill from a run that got to its end.
bool KillEndsTheRun(HANDLE process) {
    TerminateProcess(process, kKillExitCode);
    DWORD exitCode = 0;
    return WaitForSingleObject(process, 10000) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(process, &exitCode) && exitCode == kKillExitCode;
}

// Where one kill happens: as soon as the run starts on the target of package
// `package` (it disappears or begins to change), after `delayMs` more.
struct KillPoint {
    int package;
    DWORD delayMs;
};

// Packages spread over the run, one in each tenth, chosen and delayed by seed.
KillPoint KillPointFor(int k) {
    std::mt19937 random(1000 + k);
    for (;;) {
        const int package = k * kPackages / kKillPoints + static_cast<int>(random() % 4);
        if (package != kHeldOpenPackage && package != kProgramPackage)
            return {package, static_cast<DWORD>(random() % 4 == 0 ? random() % 40 : 0)};
    }
}

// Kills the run at the point; true when the kill came before the run's end.
bool RunAndKill(const ProofProduct& product, const KillableUpdate& update, KillPoint point) {
    const std::string watched = update.TargetOf(point.package).path;
    const FileState before = StateOf(watched);
    const CHandle process = product.StartUpdater();
    EXPECT_TRUE(process.IsValid());
    // Waiting on the process in 1 ms steps leaves the machine's cores to the
    // updater while still catching the target's first change at once.
    while (StateOf(watched) == before) {
        if (WaitForSingleObject(process.Get(), 1) == WAIT_OBJECT_0)
            return false;
    }
    Sleep(point.delayMs);
    return KillEndsTheRun(process.Get());
}

bool IsAsideLabel(const std::string& label) {
    const std::string suffix = " aside";
    return label.size() > suffix.size() &&
           label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void ExpectOldNewOrAside(const std::vector<Target>& targets) {
    for (const Target& target : targets) {
        const std::string content = ReadFileOr(target.path);
        if (content == target.oldContent || content == target.newContent)
            continue;
        const std::string aside = ReadFileOr(target.path + "rename_file");
        EXPECT_TRUE(content == "<missing>" && aside == target.oldContent)
            << target.label << " holds " << content.size() << " bytes of neither content"
            << (content == "<missing>" ? ", and its aside file not the old content" : "");
    }
}

// A killed run's log ends with the last event it finished: whole lines only,
// each with its time.
void ExpectWholeLogLines(const std::string& log) {
    ASSERT_GE(log.size(), 2u) << "the killed run left no log";
    EXPECT_EQ("\r\n", log.substr(log.size() - 2)) << "the log ends inside a line";
    size_t at = 0;
    for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
        EXPECT_TRUE(HasLogTimePrefix(log.substr(at, end - at))) << log.substr(at, end - at);
}

// The run without a kill, which the reruns are compared with: it must itself
// have done the whole update, or a rerun that installs nothing would match it.
void ExpectWholeUpdate(const KillableUpdate& update) {
    std::set<std::string> expectedConflicts;
    for (const Target& target : update.Targets()) {
        const bool staysOld = update.StaysOld(target);
        EXPECT_EQ(staysOld ? target.oldContent : target.newContent, ReadFileOr(target.path))
            << target.label << (staysOld ? " cannot be replaced" : " was not replaced");
        // The aside is the run's own once the new file is in place, read-only
        // or not, and a failed copy puts it back: none is left.
        EXPECT_EQ("<missing>", ReadFileOr(target.path + "rename_file")) << target.label << " aside";
        if (staysOld)
            expectedConflicts.insert(target.path);
    }
    std::set<std::string> listed;
    for (const ListedConflict& conflict : ReadConflictList())
        listed.insert(conflict.dst);
    EXPECT_EQ(expectedConflicts, listed) << "the conflicts listed";
}

TEST(KillAndRerun, EveryTargetIsOldNewOrAsideAndTheRerunCompletes) {
    std::map<std::string, std::string> reference;
    {
        ProofProduct product;
        KillableUpdate update(product);
        const RunOutcome outcome = product.Run();
        update.LetGo();
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(0u, outcome.exitCode);
        EXPECT_TRUE(outcome.mainProgramStarted);
        EXPECT_TRUE(ConflictListIsSound(product.Install(), update.Carried()));
        ExpectWholeUpdate(update);
        reference = update.State();
    }
    int killedBeforeTheEnd = 0;
    for (int k = 0; k < kKillPoints; ++k) {
        const KillPoint point = KillPointFor(k);
        SCOPED_TRACE("kill point " + std::to_string(k) + ": package " +
                     std::to_string(point.package) + ", " + std::to_string(point.delayMs) +
                     " ms after its target began to change");
        ProofProduct product;
        KillableUpdate update(product);
        killedBeforeTheEnd += RunAndKill(product, update, point) ? 1 : 0;
        update.LetGo();
        ExpectOldNewOrAside(update.Targets());
        ExpectWholeLogLines(ReadFileOr(product.RunLog()));
        const auto afterKill = update.State();

        update.HoldOpen();
        const RunOutcome rerun = product.Run();
        update.LetGo();
        ASSERT_TRUE(rerun.ended);
        EXPECT_EQ(0u, rerun.exitCode);
        EXPECT_TRUE(rerun.mainProgramStarted);
        EXPECT_TRUE(ConflictListIsSound(product.Install(), update.Carried()));
        const auto state = update.State();
        for (const auto& [label, content] : reference) {
            // An aside that the killed run left is the program's own by its
            // journal: the rerun clears it instead of keeping it for good.
            const bool clearedAside = IsAsideLabel(label) && afterKill.at(label) != "<missing>" &&
                                      state.at(label) == "<missing>";
            EXPECT_TRUE(state.at(label) == content || clearedAside)
                << label << " differs from a whole run";
        }
    }
    // Kills after the run's end would prove nothing.
    EXPECT_EQ(kKillPoints, killedBeforeTheEnd);
}

} // namespace
} // namespace proof

// A kill while the conflict list is saved: a long list that earlier runs
// recorded, a run that records conflicts of its own, killed at many points
// around the save. Right after each kill the list holds the earlier list or the
// new one, whole, and until the new one is saved the manifest and the cabinets
// stay; the next start then repeats the update and leaves the new list, every
// entry of the earlier runs kept, and no file in update\ that it does not name.
namespace proof {
namespace {

constexpr int kEarlierConflicts = 100000;
constexpr int kRunConflicts = 3;
constexpr int kSaveKillPoints = 12;
constexpr char kEarlierSource[] = "recorded.dat";
constexpr char kEarlierContent[] = "left by an earlier run\n";
constexpr char kRunConflictContent[] = "no place for it\n";

std::string EarlierDestination(const ProofProduct& product, int i) {
    return product.Install() + "recorded-" + std::to_string(i) + ".dat";
}
std::string RunConflictDestination(const ProofProduct& product, int i) {
    return product.Dictionary() + "missing\\" + NameOf(i);
}

// An earlier run's conflict, as true as the list must be: its source is a
// file of the update folder (one that LayOut places), its destination inside
// the product.
std::string EarlierConflict(const ProofProduct& product, int i) {
    return Section("file" + std::to_string(i), {{"src", product.Update() + kEarlierSource},
                                                {"dst", EarlierDestination(product, i)}});
}

// The packages whose copies fail (their destination folder cannot be made: a
// file has its name), and the lists before and after a whole run.
class ConflictingUpdate {
public:
    explicit ConflictingUpdate(const ProofProduct& product) : m_product(product) {
        for (int i = 0; i < kEarlierConflicts; ++i)
            m_earlier += EarlierConflict(product, i);
        m_recorded = m_earlier;
        // The run's conflicts take the first sections in their places; the
        // earlier entries there move to the first free numbers, at the end.
        size_t rewritten = 0;
        for (int i = 0; i < kRunConflicts; ++i)
            rewritten += EarlierConflict(product, i).size();
        std::string own;
        for (int i = 0; i < kRunConflicts; ++i)
            own +=
                Section("file" + std::to_string(i), {{"src", product.Update() + NameOf(i)},
                                                     {"dst", RunConflictDestination(product, i)}});
        m_recorded.replace(0, rewritten, own);
        for (int i = 0; i < kRunConflicts; ++i)
            m_recorded += Section("file" + std::to_string(kEarlierConflicts + i),
                                  {{"src", product.Update() + kEarlierSource},
                                   {"dst", EarlierDestination(product, i)}});
    }

    // Cabinets, manifest and the earlier list, as before a run.
    void LayOut(bool withEarlierList) const {
        std::string manifest;
        for (int i = 0; i < kRunConflicts; ++i) {
            const std::string version = "conflict-" + std::to_string(i);
            const std::string cabinet = CabinetBytes({{NameOf(i), kRunConflictContent}});
            WriteFile(m_product.Update() + version + ".cab", cabinet);
            manifest += Section(version, {{"version", version},
                                          {"name", NameOf(i)},
                                          {"path", "missing\\"},
                                          {"type", "1"},
                                          {"size", std::to_string(cabinet.size())}});
        }
        EXPECT_TRUE(m_product.WriteManifest(manifest));
        EXPECT_TRUE(WriteFile(m_product.Dictionary() + "missing", "a file, not a folder\n"));
        EXPECT_TRUE(WriteFile(m_product.Update() + kEarlierSource, kEarlierContent));
        if (withEarlierList) {
            EXPECT_TRUE(WriteFile(m_product.ConflictList(), m_earlier));
        }
    }

    const std::string& Earlier() const { return m_earlier; }
    const std::string& Recorded() const { return m_recorded; }
    // What the earlier runs' packages and this run's carried, by destination.
    CarriedContent Carried() const {
        CarriedContent carried;
        for (int i = 0; i < kEarlierConflicts; ++i)
            carried[EarlierDestination(m_product, i)] = kEarlierContent;
        for (int i = 0; i < kRunConflicts; ++i)
            carried[RunConflictDestination(m_product, i)] = kRunConflictContent;
        return carried;
    }

private:
    const ProofProduct& m_product;
    std::string m_earlier;
    std::string m_recorded;
};

struct SaveKill {
    bool killed = false;        // before the run's end
    bool insideTheSave = false; // the save's temporary file was left
};

// Starts the run and waits until its save of the list shows: the temporary file
// appears, or the list itself begins to change. False when the run ended first.
bool StartAndWaitForTheSave(const ProofProduct& product, CHandle* process) {
    const std::string list = product.ConflictList();
    const std::string temporary = ox_inifile::temporary_path_for(list);
    const FileState before = StateOf(list);
    *process = product.StartUpdater();
    EXPECT_TRUE(process->IsValid());
    while (!FileExists(temporary) && StateOf(list) == before) {
        if (WaitForSingleObject(process->Get(), 0) == WAIT_OBJECT_0)
            return false;
    }
    return true;
}

// How long the save of an uninterrupted run lasts, from its first sign until
// the list is whole and no temporary file is left.
DWORD SaveDuration(const ProofProduct& product, const ConflictingUpdate& update) {
    const std::string list = product.ConflictList();
    const std::string temporary = ox_inifile::temporary_path_for(list);
    CHandle process;
    if (!StartAndWaitForTheSave(product, &process))
        return 0;
    const DWORD start = GetTickCount();
    while ((FileExists(temporary) || StateOf(list).size != update.Recorded().size()) &&
           WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT)
        Sleep(0);
    const DWORD duration = GetTickCount() - start;
    WaitForSingleObject(process.Get(), 60000);
    return duration;
}

SaveKill KillDuringTheSave(const ProofProduct& product, DWORD delayMs) {
    SaveKill kill;
    CHandle process;
    if (!StartAndWaitForTheSave(product, &process))
        return kill;
    Sleep(delayMs);
    kill.killed = KillEndsTheRun(process.Get());
    kill.insideTheSave = FileExists(ox_inifile::temporary_path_for(product.ConflictList()));
    return kill;
}

std::string Describe(const std::string& list, const ConflictingUpdate& update) {
    const auto sharedStart = [&list](const std::string& whole) {
        return std::mismatch(list.begin(), list.end(), whole.begin(), whole.end()).first -
               list.begin();
    };
    return std::to_string(list.size()) + " bytes, the same as the earlier list for " +
           std::to_string(sharedStart(update.Earlier())) + " and as the new one for " +
           std::to_string(sharedStart(update.Recorded()));
}

TEST(KillAndRerun, KillDuringTheSaveOfTheConflictListLeavesTheEarlierOrTheNewListWhole) {
    DWORD saveMs = 0;
    {
        ProofProduct product;
        ConflictingUpdate update(product);
        update.LayOut(true);
        saveMs = SaveDuration(product, update);
        ASSERT_TRUE(ReadFileOr(product.ConflictList()) == update.Recorded())
            << "an uninterrupted run: " << Describe(ReadFileOr(product.ConflictList()), update);
        // Reading a list this long takes seconds: the reruns, whose lists must be
        // the same bytes, are not checked again.
        EXPECT_TRUE(ConflictListIsSound(product.Install(), update.Carried()));
    }
    // The kills are spread over the save as the uninterrupted run took it.
    int killedBeforeTheEnd = 0;
    int insideTheSave = 0;
    for (int k = 0; k < kSaveKillPoints; ++k) {
        const DWORD delayMs = saveMs * k / kSaveKillPoints;
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into a save of " +
                     std::to_string(saveMs) + " ms");
        ProofProduct product;
        ConflictingUpdate update(product);
        update.LayOut(true);
        const SaveKill kill = KillDuringTheSave(product, delayMs);
        // The last points may come after a save quicker than the measured one, even
        // after the run's end: such a kill proves nothing and counts for none. A save
        // left cut short is only ever a kill's doing.
        EXPECT_TRUE(kill.killed || !kill.insideTheSave) << "the run ended inside its save";
        killedBeforeTheEnd += kill.killed ? 1 : 0;
        insideTheSave += kill.killed && kill.insideTheSave ? 1 : 0;
        const std::string list = ReadFileOr(product.ConflictList());
        EXPECT_TRUE(list == update.Earlier() || list == update.Recorded())
            << "the list after the kill: " << Describe(list, update);
        // The manifest goes only after the new list is saved.
        if (list != update.Recorded() || kill.insideTheSave) {
            EXPECT_TRUE(FileExists(product.Manifest())) << "the update must be kept";
            EXPECT_TRUE(FileExists(product.Update() + "conflict-0.cab"));
        }

        // The main program's next start: nothing is laid out again.
        const RunOutcome rerun = product.Run();
        ASSERT_TRUE(rerun.ended);
        EXPECT_TRUE(ReadFileOr(product.ConflictList()) == update.Recorded())
            << "the list after the rerun: " << Describe(ReadFileOr(product.ConflictList()), update);
        EXPECT_FALSE(FileExists(ox_inifile::temporary_path_for(product.ConflictList())));
        EXPECT_FALSE(FileExists(product.Manifest()));
        EXPECT_EQ((std::vector<std::string>{"k-00.dat", "k-01.dat", "k-02.dat", kEarlierSource}),
                  ListFolder(product.Update()));
    }
    std::printf("%d of %d kills came before the run's end, %d inside a save of %lu ms\n",
                killedBeforeTheEnd, kSaveKillPoints, insideTheSave,
                static_cast<unsigned long>(saveMs));
    // Kills that missed the save would prove nothing.
    EXPECT_GE(insideTheSave, kSaveKillPoints / 2);
}

// The same list held open by another program that shares reading and writing
// (a scanner, a sync client): the list cannot be replaced, and the save writes
// it over in place, with its whole document pending beside it. A kill in the
// middle leaves the list half written, but never as what the next start reads:
// the pending document is the new list whole, and the next start finishes it.
constexpr int kInPlaceKillPoints = 6;

// Starts the run and waits until its write in place shows; false when the
// run ended first.
bool StartAndWaitForTheWriteInPlace(const ProofProduct& product, CHandle* process) {
    const std::string pending = ox_inifile::pending_path_for(product.ConflictList());
    *process = product.StartUpdater();
    EXPECT_TRUE(process->IsValid());
    while (!FileExists(pending)) {
        if (WaitForSingleObject(process->Get(), 0) == WAIT_OBJECT_0)
            return false;
    }
    return true;
}

CHandle HoldSharingWriting(const std::string& path) {
    return CHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(KillAndRerun, KillDuringTheWriteInPlaceOfAHeldListLeavesTheNewListPending) {
    DWORD writeMs = 0;
    {
        ProofProduct product;
        ConflictingUpdate update(product);
        update.LayOut(true);
        const CHandle holder = HoldSharingWriting(product.ConflictList());
        ASSERT_TRUE(holder);
        CHandle process;
        ASSERT_TRUE(StartAndWaitForTheWriteInPlace(product, &process));
        const DWORD start = GetTickCount();
        const std::string pending = ox_inifile::pending_path_for(product.ConflictList());
        while (FileExists(pending) && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT)
            Sleep(0);
        writeMs = GetTickCount() - start;
        WaitForSingleObject(process.Get(), 60000);
        ASSERT_TRUE(ReadFileOr(product.ConflictList()) == update.Recorded())
            << "an uninterrupted run: " << Describe(ReadFileOr(product.ConflictList()), update);
        EXPECT_FALSE(FileExists(pending));
    }
    int leftPending = 0;
    for (int k = 0; k < kInPlaceKillPoints; ++k) {
        const DWORD delayMs = writeMs * k / kInPlaceKillPoints;
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into a write in place of " +
                     std::to_string(writeMs) + " ms");
        ProofProduct product;
        ConflictingUpdate update(product);
        update.LayOut(true);
        const CHandle holder = HoldSharingWriting(product.ConflictList());
        ASSERT_TRUE(holder);
        CHandle process;
        ASSERT_TRUE(StartAndWaitForTheWriteInPlace(product, &process));
        Sleep(delayMs);
        const bool killed = KillEndsTheRun(process.Get());
        const std::string pending = ox_inifile::pending_path_for(product.ConflictList());
        if (killed && FileExists(pending)) {
            ++leftPending;
            EXPECT_TRUE(ReadFileOr(pending) == update.Recorded())
                << "the pending document: " << Describe(ReadFileOr(pending), update);
            EXPECT_TRUE(FileExists(product.Manifest())) << "the update must be kept";
        } else {
            const std::string list = ReadFileOr(product.ConflictList());
            EXPECT_TRUE(list == update.Earlier() || list == update.Recorded())
                << "the list after the kill: " << Describe(list, update);
        }

        const RunOutcome rerun = product.Run();
        ASSERT_TRUE(rerun.ended);
        EXPECT_TRUE(ReadFileOr(product.ConflictList()) == update.Recorded())
            << "the list after the rerun: " << Describe(ReadFileOr(product.ConflictList()), update);
        EXPECT_FALSE(FileExists(pending));
        EXPECT_FALSE(FileExists(ox_inifile::temporary_path_for(product.ConflictList())));
        EXPECT_FALSE(FileExists(product.Manifest()));
    }
    std::printf("%d of %d kills left the list half written over in place of %lu ms\n", leftPending,
                kInPlaceKillPoints, static_cast<unsigned long>(writeMs));
    // Kills that missed the write would prove nothing.
    EXPECT_GE(leftPending, kInPlaceKillPoints / 2);
}

} // namespace
} // namespace proof
