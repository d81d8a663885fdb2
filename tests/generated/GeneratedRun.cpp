#include "tests/generated/GeneratedRun.h"

#include "install/TemporaryJournal.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "tests/faults/ApplicationDataMoved.h"
#include "tests/faults/FaultDrive.h"
#include "tests/generated/AliasedSource.h"
#include "tests/generated/CaseRandom.h"
#include "tests/generated/FileHolders.h"
#include "tests/generated/GeneratedCase.h"
#include "tests/generated/HeldTemporaries.h"
#include "tests/generated/LinkedFolders.h"
#include "tests/generated/Oracle.h"
#include "tests/generated/ProductTree.h"
#include "tests/generated/LoggedPromises.h"
#include "tests/generated/RunKill.h"
#include "tests/generated/RunLogLines.h"
#include "tests/proof/ProofProduct.h"
#include "tests/support/ConflictListCheck.h"
#include "tests/support/Polling.h"
#include "tests/support/TemporaryFolderMoved.h"
#include "tests/support/TestProcess.h"
#include "tests/support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

using namespace testing_support;

namespace generated {

namespace {

bool MakeFoldersW(const std::wstring& folder) {
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
         at = folder.find(L'\\', at + 1)) {
        const std::wstring prefix = folder.substr(0, at);
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

bool WriteFileW(const std::wstring& path, const std::string& content, DWORD attributes) {
    if (!MakeFoldersW(path.substr(0, path.find_last_of(L'\\') + 1)))
        return false;
    CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written,
                     nullptr) ||
        written != content.size())
        return false;
    file.Close();
    return attributes == FILE_ATTRIBUTE_NORMAL || SetFileAttributesW(path.c_str(), attributes);
}

std::string EarlierListBytes(const GeneratedCase& generated, const Roots& roots) {
    std::string list;
    for (const EarlierConflict& conflict : generated.earlierConflicts)
        list += "[" + conflict.section + "]\r\nsrc=" + Narrow(roots.Update() + conflict.srcName) +
                "\r\ndst=" + Narrow(roots.Of(conflict.dstArea) + conflict.dstPath) + "\r\n";
    return list;
}

// Places everything the case holds; false (with a failure) when it cannot.
bool LayOut(const GeneratedCase& generated, const Roots& roots,
            const proof::ProofProduct& product) {
    for (const PlannedFolder& folder : generated.folders)
        if (!MakeFoldersW(roots.Of(folder.area) + folder.path + L"\\")) {
            ADD_FAILURE() << "cannot make " << Utf8(folder.path);
            return false;
        }
    for (const PlannedFile& file : generated.files)
        if (!WriteFileW(roots.Of(file.area) + file.path, file.content, file.attributes)) {
            ADD_FAILURE() << "cannot plant " << Utf8(file.path) << ": error " << GetLastError();
            return false;
        }
    for (const PackageFile& file : generated.packageFiles) {
        if (file.kind == PackageFileKind::Missing)
            continue;
        if (!WriteFileW(roots.Update() + file.version + L".cab", file.bytes,
                        FILE_ATTRIBUTE_NORMAL)) {
            ADD_FAILURE() << "cannot place " << Utf8(file.version) << ".cab";
            return false;
        }
    }
    if (!generated.earlierConflicts.empty() &&
        !WriteFileW(roots.UserConfig() + L"fileconflict.conf", EarlierListBytes(generated, roots),
                    FILE_ATTRIBUTE_NORMAL)) {
        ADD_FAILURE() << "cannot write the earlier conflict list";
        return false;
    }
    return product.WriteManifest(ManifestBytes(generated));
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

std::string DescribeContent(const Expectation& expectation, const std::string& content) {
    for (const auto& [known, description] : expectation.namedContents)
        if (known == content)
            return description;
    return std::to_string(content.size()) + " bytes of unknown content";
}

bool IsBelowUncertain(const std::wstring& key, const Tree& expected) {
    for (size_t at = key.find(L'\\'); at != std::wstring::npos; at = key.find(L'\\', at + 1)) {
        const auto found = expected.find(key.substr(0, at));
        if (found != expected.end() && found->second.uncertain)
            return true;
    }
    const auto found = expected.find(key);
    return found != expected.end() && found->second.uncertain;
}

// Every entry of the product's folders as the oracle says, and nothing else.
std::vector<std::string> TreeDifferences(const Expectation& expectation, const Tree& actual) {
    std::vector<std::string> lines;
    const Tree& expected = expectation.tree;
    for (const auto& [key, node] : expected) {
        if (expectation.bookkeeping.count(key) != 0 || IsBelowUncertain(key, expected))
            continue;
        const auto found = actual.find(key);
        const std::string path = Utf8(node.path);
        if (found == actual.end()) {
            lines.push_back("missing " + path + (node.folder ? "\\" : ""));
            continue;
        }
        const Node& seen = found->second;
        if (seen.folder != node.folder) {
            lines.push_back(path + (node.folder ? " must be a folder" : " must be a file"));
            continue;
        }
        if (node.folder)
            continue;
        if (seen.content != node.content)
            lines.push_back(path + " holds " + DescribeContent(expectation, seen.content) +
                            ", must hold " + DescribeContent(expectation, node.content));
        else if (!node.touched &&
                 (seen.attributes != node.attributes || seen.writeTime != node.writeTime))
            lines.push_back(path + " has new attributes or times although nothing names it");
    }
    for (const auto& [key, node] : actual)
        if (expected.count(key) == 0 && expectation.bookkeeping.count(key) == 0 &&
            !IsBelowUncertain(key, expected))
            lines.push_back("unexpected " + Utf8(node.path) + (node.folder ? "\\" : "") +
                            (node.folder ? "" : ": " + DescribeContent(expectation, node.content)));
    return lines;
}

// The conflict list as the oracle says, each source holding its content.
std::vector<std::string> ConflictListDifferences(const Expectation& expectation) {
    std::vector<std::string> lines;
    std::map<std::string, ListedConflict> listed;
    for (const ListedConflict& conflict : ReadConflictList()) {
        if (!listed.emplace(conflict.section, conflict).second)
            lines.push_back("section [" + conflict.section + "] twice");
    }
    for (const ExpectedConflict& conflict : expectation.conflicts) {
        const auto found = listed.find(conflict.section);
        const std::string what =
            "[" + conflict.section + "] src " + Utf8(conflict.src) + " dst " + Utf8(conflict.dst);
        if (found == listed.end()) {
            lines.push_back("missing entry " + what);
            continue;
        }
        if (Key(Wide(found->second.src)) != Key(conflict.src) ||
            Key(Wide(found->second.dst)) != Key(conflict.dst))
            lines.push_back("entry must be " + what + ", is src " + AnsiToUtf8(found->second.src) +
                            " dst " + AnsiToUtf8(found->second.dst));
        std::string content;
        const std::wstring src = Wide(found->second.src);
        if (!ReadWholeFile(src, &content))
            lines.push_back("the source of [" + conflict.section + "] is missing: " + Utf8(src));
        else if (content != conflict.content)
            lines.push_back("the source of [" + conflict.section + "] holds " +
                            DescribeContent(expectation, content) + ", must hold " +
                            DescribeContent(expectation, conflict.content));
        listed.erase(found);
    }
    for (const auto& [section, conflict] : listed)
        lines.push_back("unexpected entry [" + section + "] src " + AnsiToUtf8(conflict.src) +
                        " dst " + AnsiToUtf8(conflict.dst));
    return lines;
}

class FailureReport {
public:
    explicit FailureReport(const GeneratedCase& generated) : m_case(generated) {}
    void Add(const std::string& check, const std::vector<std::string>& lines) {
        if (!lines.empty())
            m_text += check + ":\n" + Lines(lines);
    }
    // Printed with the differences, when there are any.
    void Note(const std::string& note) { m_note += note; }
    void Add(const std::string& check, const std::string& line) {
        Add(check, std::vector<std::string>{line});
    }
    ~FailureReport() {
        if (m_text.empty())
            return;
        ADD_FAILURE() << "generated run, seed " << m_case.seed << " (STOWLARK_SEED=" << m_case.seed
                      << "), code page " << m_case.codePage << ", differs from the oracle:\n"
                      << m_note << m_text << "\n"
                      << Describe(m_case);
    }

private:
    const GeneratedCase& m_case;
    std::string m_note;
    std::string m_text;
};

// Ends the programs of the case that outlived the run's wait.
void EndStayingPrograms(const GeneratedCase& generated, const Roots& roots) {
    for (const PackageFile& file : generated.packageFiles) {
        if (file.kind != PackageFileKind::StayingProgram)
            continue;
        const std::string pidPath = Narrow(roots.Update() + file.version + L".pid");
        WaitForFile(pidPath, 5000);
        const DWORD id = std::strtoul(ReadFileOr(pidPath, "0").c_str(), nullptr, 10);
        CHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (process) {
            TerminateProcess(process.Get(), 99);
            WaitForSingleObject(process.Get(), 5000);
        }
    }
}

std::vector<std::string> ProgramRecordDifferences(const Expectation& expectation,
                                                  const Roots& roots) {
    std::vector<std::string> lines;
    for (const std::wstring& version : expectation.programsStarted)
        // A record whose name holds ".cab" goes with the cabinets at the end.
        if ((version + L".log").find(L".cab") == std::wstring::npos &&
            !WaitForFile(Narrow(roots.Update() + version + L".log"), 5000))
            lines.push_back("the program of " + Utf8(version) + ".cab did not run");
    return lines;
}

std::vector<std::wstring> AreasOf(const Roots& roots) {
    return {roots.install, roots.commonData, roots.userData};
}

} // namespace

// What the killed run left for its rerun.
struct KillOutcome {
    KillPlan plan;
    KilledRun run;
    bool manifestKept = false;
    std::string log;
    std::vector<std::wstring> stuckPrograms; // program cabinets, see WaitForProgramsToEnd
};

// The programs that the killed run started (its program packages, the
// post-install script's command interpreter, the main program) run on after
// the kill, and while a program package runs its cabinet cannot be deleted:
// the main program's next start comes after they ended, as a person's next
// start of the product would. A kill in the middle of a program's start leaves
// a process that never runs (its first thread waits for the killed run to let
// it go) and lives for good, or one that shows among the processes only a
// moment later: only a quiet spell with none of them running shows that they
// are over. The executable names still running at the end of the wait are
// returned.
std::vector<std::wstring> WaitForProgramsToEnd(const GeneratedCase& generated) {
    std::vector<std::wstring> names = {L"vantle.exe", L"cmd.exe"};
    for (const PackageFile& file : generated.packageFiles)
        if (file.kind == PackageFileKind::Program)
            names.push_back(file.version + L".cab");
    const auto running = [&names] {
        std::vector<std::wstring> found;
        for (const std::wstring& name : names)
            if (!ProcessIdsNamed(name).empty())
                found.push_back(name);
        return found;
    };
    // The programs of the cases record their start and end at once.
    constexpr ULONGLONG kQuietMs = 500;
    constexpr ULONGLONG kLongestMs = 3000;
    const ULONGLONG start = GetTickCount64();
    ULONGLONG quietSince = start;
    for (ULONGLONG now = start; now - quietSince < kQuietMs && now - start < kLongestMs;
         now = GetTickCount64()) {
        if (!running().empty())
            quietSince = now;
        Sleep(20);
    }
    return running();
}

// What a kill in the middle of a program package's start leaves, made on
// purpose (such a kill is rare among drawn moments): the program's process,
// created with its first thread suspended, as the system creates every process
// before its parent lets it go. The first program package whose cabinet the
// killed run left gets it.
void LeaveAProgramStarting(const GeneratedCase& generated, const Roots& roots) {
    for (const PackageFile& file : generated.packageFiles) {
        const std::wstring cabinet = roots.Update() + file.version + L".cab";
        if (file.kind != PackageFileKind::Program ||
            GetFileAttributesW(cabinet.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        std::wstring commandLine = L"\"" + cabinet + L"\"";
        if (CreateProcessW(cabinet.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                           CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        return;
    }
}

// Ends the processes of these executable names that a kill left in their
// start.
void EndStuckPrograms(const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names)
        for (const DWORD id : ProcessIdsNamed(name)) {
            CHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
            if (process) {
                TerminateProcess(process.Get(), 99);
                WaitForSingleObject(process.Get(), 5000);
            }
        }
}

bool IsCabinetName(const std::wstring& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, L".cab") == 0;
}

// The main program or the command interpreter stuck in its start would hold
// files that the model of the rerun knows nothing of: they go before the
// rerun, as a restart of the machine would end them. The program packages
// stuck in their start are kept through the rerun.
std::vector<std::wstring> EndStuckProgramsButPackages(const std::vector<std::wstring>& stuck) {
    std::vector<std::wstring> packages, others;
    for (const std::wstring& name : stuck)
        (IsCabinetName(name) ? packages : others).push_back(name);
    EndStuckPrograms(others);
    return packages;
}

// A cabinet that a program stuck in its start holds cannot go at the cleanup.
void AllowCabinetsHeldByStuckPrograms(const std::vector<std::wstring>& cabinets, const Roots& roots,
                                      Expectation* expectation) {
    for (const std::wstring& cabinet : cabinets) {
        Node node;
        node.path = roots.Update() + cabinet;
        node.uncertain = true;
        expectation->tree[Key(node.path)] = node;
    }
}

// The kill, then what the main program's next start finds: the programs the
// killed run started have done their work, its log is kept for the checks.
KillOutcome KillRun(std::uint64_t seed, const GeneratedCase& generated, const Roots& roots,
                    const Expectation& expectation, const proof::ProofProduct& product) {
    KillOutcome outcome;
    outcome.plan = PlanKill(seed, expectation.packages.size());
    outcome.plan.listHeld = generated.conflictListHold == Hold::ShareReadWrite;
    outcome.run = RunAndKill(product, outcome.plan);
    if (outcome.run.killed && outcome.plan.programLeftStarting)
        LeaveAProgramStarting(generated, roots);
    EndStayingPrograms(generated, roots);
    outcome.stuckPrograms = EndStuckProgramsButPackages(WaitForProgramsToEnd(generated));
    outcome.log = ReadFileOr(product.RunLog(), "");
    if (outcome.log.find("post-install script started") != std::string::npos)
        WaitForContentWith(product.Install() + "register-ran.txt", "ran");
    if (outcome.log.find("main program restarted") != std::string::npos)
        WaitForContentWith(product.Install() + "vantle.log", "auto_run");
    outcome.manifestKept = FileExists(product.Manifest());
    DeleteFileA(product.RunLog().c_str());
    return outcome;
}

// The entries of the list as the killed run left it, in the case's terms.
std::vector<EarlierConflict> ListedNow(const Roots& roots) {
    std::vector<EarlierConflict> entries;
    const std::wstring update = roots.Update();
    for (const ListedConflict& listed : ReadConflictList()) {
        const std::wstring src = Wide(listed.src);
        const std::wstring dst = Wide(listed.dst);
        EarlierConflict entry{listed.section, src, Area::Install, dst};
        if (Key(src).compare(0, Key(update).size(), Key(update)) == 0)
            entry.srcName = src.substr(update.size());
        for (const Area area : {Area::Install, Area::CommonData, Area::UserData}) {
            const std::wstring base = roots.Of(area);
            if (Key(dst).compare(0, Key(base).size(), Key(base)) == 0) {
                entry.dstArea = area;
                entry.dstPath = dst.substr(base.size());
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

// What the killed run's journal still records, each path with its last sign.
std::map<std::wstring, std::pair<char, std::wstring>> JournalledNow(const Roots& roots) {
    std::map<std::wstring, std::pair<char, std::wstring>> open;
    const std::string journal = Narrow(roots.UserConfig() + L"stowlark.journal");
    for (const auto& [sign, recorded] : CTemporaryJournal::UnreleasedEntries(journal)) {
        const std::wstring path = Wide(recorded);
        open[Key(path)] = {sign, path};
    }
    return open;
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
    return text.size() > suffix.size() &&
           Key(text.substr(text.size() - suffix.size())) == Key(suffix);
}

// The killed run's asides, from the rules and the files alone: a run records
// an aside before it renames the target there, so every "<target>rename_file"
// that was not there at the start is the killed run's own, and the rerun's
// step for that target takes it back: it goes back when the target is
// missing, and goes when the target is there. Its journal only explains.
void SettleKilledRunsAsides(const Tree& start, Tree* tree) {
    const std::wstring suffix = L"rename_file";
    std::vector<std::wstring> asides;
    for (const auto& [key, node] : *tree)
        if (!node.folder && EndsWith(node.path, suffix) && start.count(key) == 0)
            asides.push_back(key);
    for (const std::wstring& key : asides) {
        const Node aside = tree->at(key);
        const std::wstring target = aside.path.substr(0, aside.path.size() - suffix.size());
        tree->erase(key);
        if (tree->count(Key(target)) == 0) {
            Node moved = aside;
            moved.path = target;
            (*tree)[Key(target)] = moved;
        }
    }
}

// How often the killed run started each program package's program, from the
// stand-ins' records (one line a start): a run records a start before it
// makes it, so each of them is known to its rerun.
std::map<std::wstring, size_t> ProgramStartsIn(const GeneratedCase& generated, const Roots& roots,
                                               const Tree& tree) {
    std::map<std::wstring, size_t> starts;
    for (const PackageFile& file : generated.packageFiles) {
        if (file.kind != PackageFileKind::Program && file.kind != PackageFileKind::StayingProgram)
            continue;
        const auto record = tree.find(Key(roots.Update() + file.version + L".log"));
        if (record == tree.end() || record->second.folder)
            continue;
        const std::string& lines = record->second.content;
        starts[Key(file.version)] =
            static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    }
    return starts;
}

// What the rerun's start makes of the killed run's temporary files and of the
// superseded sources that no entry names, by its journal: they go.
void SettleKilledRunsFiles(const Roots& roots, const std::vector<EarlierConflict>& listed,
                           Tree* tree) {
    for (const auto& [key, record] : JournalledNow(roots)) {
        const auto& [sign, path] = record;
        const auto node = tree->find(key);
        if (node == tree->end() || node->second.folder)
            continue;
        const bool isListed =
            std::any_of(listed.begin(), listed.end(), [&](const EarlierConflict& entry) {
                return Key(roots.Update() + entry.srcName) == key;
            });
        if (sign == '+' || (sign == '#' && !isListed))
            tree->erase(node);
    }
}

// A kept update's rerun starts from what the kill left, not from the laid-out
// state: the first attempt may have made folders, placed files, chosen names
// and saved its list. The rerun is predicted from that state, as the updater
// finds it once it has dealt with the killed run's journal.
Expectation PredictTheRerun(const GeneratedCase& generated, const Roots& roots, const Tree& start) {
    GeneratedCase rerun = generated;
    rerun.earlierConflicts = ListedNow(roots);
    std::vector<std::string> unread;
    Tree left = ReadTree(AreasOf(roots), &unread);
    // A file held open without sharing cannot be read now, and cannot have
    // changed since the start either.
    const std::set<std::string> unreadable(unread.begin(), unread.end());
    for (auto& [key, node] : left) {
        const auto before = start.find(key);
        if (!node.folder && unreadable.count(Utf8(node.path)) != 0 && before != start.end())
            node.content = before->second.content;
    }
    SettleKilledRunsFiles(roots, rerun.earlierConflicts, &left);
    SettleKilledRunsAsides(start, &left);
    rerun.programStartsEarlier = ProgramStartsIn(generated, roots, left);
    Expectation expectation = Predict(rerun, roots, left);
    // The journal, and the temporary file or the pending document of a list's
    // save that the kill cut short (the rerun takes the one over and finishes
    // the other), are the run's bookkeeping.
    for (const wchar_t* name :
         {L"stowlark.journal", L"fileconflict.conf.tmp", L"fileconflict.conf.pending"})
        expectation.bookkeeping.insert(Key(roots.UserConfig() + name));
    return expectation;
}

// A run killed after its commit point leaves its rerun no manifest: the
// cabinets that it had not deleted yet may stay, and its own log holds the
// package lines.
void AllowWhatACommittedKillLeaves(const GeneratedCase& generated, const Roots& roots,
                                   Expectation* expectation) {
    for (const PackageFile& file : generated.packageFiles) {
        const std::wstring path = roots.Update() + file.version + L".cab";
        auto found = expectation->tree.find(Key(path));
        if (found != expectation->tree.end())
            continue;
        Node node;
        node.path = path;
        node.uncertain = true;
        expectation->tree.emplace(Key(path), node);
    }
}

enum class RunMode { Once, KilledAndRerun, OnFaultDrive, ConfigOnFaultDrive };

// The free space a run on the fault drive starts with, from a stream of its
// own: from none to about twice what the cabinets' members take, so that the
// drive runs out during an extraction, a copy, or not at all.
unsigned long long FreeSpaceFor(std::uint64_t seed, const GeneratedCase& generated) {
    unsigned long long members = 0;
    for (const PackageFile& file : generated.packageFiles)
        for (const PlannedMember& member : file.members)
            members += (member.content.size() / 4096 + 1) * 4096;
    CaseRandom random(seed ^ 0x66756C6C64726976ULL);
    return random.Below(2 * members + 8192);
}

bool LogHasEveryPackage(const std::string& logPath, const Expectation& expectation) {
    const std::string log = ReadFileOr(logPath, "");
    size_t lines = 0;
    for (size_t at = log.find("package ["); at != std::string::npos;
         at = log.find("package [", at + 1))
        ++lines;
    return lines >= expectation.packages.size();
}

// Sections of the conflict list that are no entry (the main program may keep
// its own there), which every run keeps, drawn from a stream of their own for
// a run with its configuration folder on the fault drive: a list of many pages
// meets a drive that cannot hold its new copy, so that the save fails with an
// earlier list in place, which must then stay as it was.
bool AddListSettings(std::uint64_t seed, const Roots& roots, FailureReport& report) {
    CaseRandom random(seed ^ 0x6C69737473657473ULL);
    if (!random.Chance(50))
        return true;
    const std::wstring path = roots.UserConfig() + L"fileconflict.conf";
    std::string list;
    ReadWholeFile(path, &list);
    const size_t sections = 1 + static_cast<size_t>(random.Below(400));
    for (size_t i = 0; i < sections; ++i)
        list += "[setting" + std::to_string(i) +
                "]\r\nvalue=" + std::string(40, static_cast<char>('a' + i % 26)) + "\r\n";
    report.Note("the conflict list holds " + std::to_string(sections) +
                " sections that are no entry\n");
    return WriteFileW(path, list, FILE_ATTRIBUTE_NORMAL);
}

// The free space that a run with its configuration folder on the fault drive
// starts with, from a stream of its own: from none to about three times what
// the earlier list takes, so that the list's save, the journal or the log runs
// out of room, or nothing does.
unsigned long long ConfigFreeSpaceFor(std::uint64_t seed, const Roots& roots) {
    std::string list;
    ReadWholeFile(roots.UserConfig() + L"fileconflict.conf", &list);
    CaseRandom random(seed ^ 0x636F6E6669676676ULL);
    return random.Below(3 * (list.size() + 4096));
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// On a full drive the oracle cannot say which copy still fits; what holds
// whatever fits: every file of the install folder (and of the user's data
// folder when it lies on the full drive) holds a whole content that was there
// or that a package carried, and no temporary file or aside of this run stays.
std::vector<std::string> PartialFileDifferences(const Expectation& expectation, const Tree& start,
                                                const Tree& after,
                                                const std::vector<std::wstring>& areas) {
    std::set<std::string> whole;
    for (const auto& [content, description] : expectation.namedContents)
        whole.insert(content);
    std::vector<std::wstring> keys;
    for (const std::wstring& area : areas)
        keys.push_back(Key(area));
    std::vector<std::string> lines;
    for (const auto& [key, node] : after) {
        const bool inArea = std::any_of(keys.begin(), keys.end(), [&](const std::wstring& area) {
            return StartsWith(key, area);
        });
        if (node.folder || !inArea || expectation.bookkeeping.count(key) != 0 ||
            IsBelowUncertain(key, expectation.tree))
            continue;
        const std::wstring name = node.path.substr(node.path.find_last_of(L'\\') + 1);
        const bool isNew = start.count(key) == 0;
        if (isNew && (Key(name).find(L"~STOWLARK") == 0 ||
                      Key(name).find(L"RENAME_FILE") != std::wstring::npos))
            lines.push_back(Utf8(node.path) + " stays after the run");
        else if (whole.count(node.content) == 0)
            lines.push_back(Utf8(node.path) + " holds " + std::to_string(node.content.size()) +
                            " bytes that are no whole content of the case");
    }
    return lines;
}

// Gives the cabinet that carries the alias of a listed source its member,
// now that the source exists and the system has named its alias.
bool PlaceAliasMember(GeneratedCase& generated, const Roots& roots,
                      const proof::ProofProduct& product) {
    const std::wstring source = roots.Update() + generated.earlierConflicts.back().srcName;
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD size = GetShortPathNameW(source.c_str(), shortPath, MAX_PATH);
    // Every folder of the path is shortened too: only the file's own name counts.
    const std::wstring shortened = size > 0 && size < MAX_PATH ? shortPath : L"";
    const std::wstring alias = shortened.substr(shortened.find_last_of(L'\\') + 1);
    if (alias.empty() || Key(alias) == Key(generated.earlierConflicts.back().srcName)) {
        ADD_FAILURE() << "the system gave " << Utf8(source) << " no alias";
        return false;
    }
    if (!NameMemberByAlias(generated, alias))
        return false;
    for (const PackageFile& file : generated.packageFiles)
        if (file.version == generated.aliasedPackage &&
            !WriteFileW(roots.Update() + file.version + L".cab", file.bytes, FILE_ATTRIBUTE_NORMAL))
            return false;
    return product.WriteManifest(ManifestBytes(generated));
}

// A run that could not save its list kept its update: once the drive has room
// again, the next start completes it, every promise of its log kept.
void CheckTheNextStartCompletes(const GeneratedCase& generated, const Expectation& expectation,
                                const Roots& roots, const Tree& start,
                                const proof::ProofProduct& product,
                                fault_testing::FaultDrive& faultDrive, FailureReport& report) {
    report.Note("the update was kept; the next start runs with room on the drive\n");

    DeleteFileA(product.RunLog().c_str());
    faultDrive.RemoveFiller();
    const RunEnd again = RunUpdater(product);
    EndStayingPrograms(generated, roots);
    if (!again.ended || again.exitCode != 0)
        report.Add("the next start", "the run did not end with exit code 0");
    if (FileExists(product.Manifest()))
        report.Add("the next start", "the update is still kept");
    std::vector<std::string> unread;
    const Tree after = ReadTree(AreasOf(roots), &unread);
    report.Add("the next start: nothing partial",
               PartialFileDifferences(expectation, start, after, {roots.install, roots.userData}));
    report.Add("the next start: (7) what the log says is true",
               LoggedOutcomeDifferences(generated, expectation, product.RunLog()));
}

void CheckRun(std::uint64_t seed, RunMode mode, GeneratedCase generated) {
    fault_testing::ApplicationDataMoved::PutBackAfterAKill();
    std::unique_ptr<fault_testing::FaultDrive> faultDrive;
    std::unique_ptr<TemporaryFolderMoved> temporaryFolder;
    std::unique_ptr<fault_testing::ApplicationDataMoved> applicationData;
    if (mode == RunMode::OnFaultDrive || mode == RunMode::ConfigOnFaultDrive) {
        ASSERT_TRUE(fault_testing::FaultDrive::Present());
        faultDrive = std::make_unique<fault_testing::FaultDrive>();
    }
    if (mode == RunMode::OnFaultDrive)
        temporaryFolder = std::make_unique<TemporaryFolderMoved>(faultDrive->Folder("tmp"));
    if (mode == RunMode::ConfigOnFaultDrive)
        applicationData =
            std::make_unique<fault_testing::ApplicationDataMoved>(faultDrive->Folder("appdata"));
    proof::ProofProduct product;
    const Roots roots{Wide(product.Install()), Wide(product.CommonData()),
                      Wide(product.UserData())};
    CPlantedLinks links;
    if (!LayOut(generated, roots, product) ||
        (!generated.links.empty() &&
         !links.Plant(generated, roots, Wide(product.TestFolder()) + L"elsewhere\\")) ||
        (!generated.aliasedPackage.empty() && !PlaceAliasMember(generated, roots, product)) ||
        ((!generated.journalled.empty() || !generated.journalledSuperseded.empty()) &&
         !WriteEarlierJournal(generated, roots))) {
        ADD_FAILURE() << Describe(generated);
        return;
    }
    if (generated.manifestReadOnly &&
        !SetFileAttributesA(product.Manifest().c_str(), FILE_ATTRIBUTE_READONLY)) {
        ADD_FAILURE() << "cannot make the manifest read-only\n" << Describe(generated);
        return;
    }
    std::vector<std::string> unread;
    const Tree start = ReadTree(AreasOf(roots), &unread);
    ASSERT_TRUE(unread.empty()) << "not read before the run:\n" << Lines(unread);
    Expectation expectation = Predict(generated, roots, start);
    if (!generated.journalled.empty() || !generated.journalledSuperseded.empty())
        ExpectRecordedTemporaries(generated, roots, &expectation);

    FailureReport report(generated);
    KillOutcome kill;
    if (mode == RunMode::ConfigOnFaultDrive && !AddListSettings(seed, roots, report))
        report.Add("set-up", "cannot add sections to the conflict list");
    // An update kept for want of room keeps the journal's record of its
    // programs' starts for the repeat.
    if (mode == RunMode::ConfigOnFaultDrive)
        expectation.bookkeeping.insert(Key(roots.UserConfig() + L"stowlark.journal"));
    std::string listBefore;
    ReadWholeFile(roots.UserConfig() + L"fileconflict.conf", &listBefore);
    if (faultDrive) {
        const bool config = mode == RunMode::ConfigOnFaultDrive;
        const unsigned long long free =
            config ? ConfigFreeSpaceFor(seed, roots) : FreeSpaceFor(seed, generated);
        if (!faultDrive->LeaveFree(free) && faultDrive->Free() > free)
            report.Add("set-up", "cannot fill the fault drive");
        report.Note(std::string(config ? "the configuration folder" : "the install folder") +
                    " on the fault drive, " + std::to_string(free) + " bytes free\n");
    }
    RunEnd end;
    {
        FileHolders holders(product.TestFolder());
        for (const PlannedFile& file : generated.files)
            if (file.hold != Hold::NotHeld &&
                !holders.Hold(roots.Of(file.area) + file.path, file.hold))
                report.Add("set-up", "cannot hold " + Utf8(file.path));
        if (generated.conflictListHold != Hold::NotHeld &&
            !holders.Hold(roots.UserConfig() + L"fileconflict.conf", generated.conflictListHold))
            report.Add("set-up", "cannot hold the conflict list");

        const std::wstring drive = KeyOf(product.TestFolder().substr(0, 3));
        const TreeSnapshot outsideBefore =
            TreeSnapshot::Take(drive, product.WritableAreas(), ContentCheck::SkipSystemFolder);

        if (mode == RunMode::KilledAndRerun) {
            kill = KillRun(seed, generated, roots, expectation, product);
            if (kill.manifestKept)
                expectation = PredictTheRerun(generated, roots, start);
            if (kill.plan.atListWrittenInPlace && kill.plan.listHeld)
                std::printf("seed %llu: %s\n", static_cast<unsigned long long>(seed),
                            kill.run.listLeftHalfWritten
                                ? "killed while the conflict list was written over in place"
                                : "the conflict list was not written over in place");
            report.Note(DescribeKill(kill.plan) +
                        (kill.run.killed ? ", killed" : ", ended before the kill") +
                        (kill.run.listLeftHalfWritten ? ", the list left half written" : "") +
                        (kill.manifestKept ? ", the manifest kept" : ", the manifest gone") +
                        "; then run once more\n");
        }
        end = RunUpdater(product);
        EndStayingPrograms(generated, roots);
        holders.EndAll();
        // On the fault drive the post-install script writes its record there
        // after the run: it ends before the drive is read, and before the next
        // case fills the drive.
        if (faultDrive)
            WaitUntil([] { return ProcessIdsNamed(L"cmd.exe").empty(); }, 5000);

        const TreeSnapshot outsideAfter =
            TreeSnapshot::Take(drive, product.WritableAreas(), ContentCheck::SkipSystemFolder);
        std::vector<std::string> outside = outsideBefore.DifferencesTo(outsideAfter);
        for (const TreeSnapshot* snapshot : {&outsideBefore, &outsideAfter})
            for (const std::string& folder : snapshot->UnreadFolders())
                outside.push_back("not read: " + folder);
        report.Add("(1) outside the product", outside);
    }
    std::string journalLeft;
    if (ReadWholeFile(roots.UserConfig() + L"stowlark.journal", &journalLeft))
        report.Note("the journal after the run:\n" + journalLeft + "the run log:\n" +
                    ReadFileOr(product.RunLog(), ""));
    const bool committedBeforeRerun = mode == RunMode::KilledAndRerun && !kill.manifestKept;
    if (committedBeforeRerun)
        AllowWhatACommittedKillLeaves(generated, roots, &expectation);
    AllowCabinetsHeldByStuckPrograms(kill.stuckPrograms, roots, &expectation);
    EndStuckPrograms(kill.stuckPrograms);
    const Tree after = ReadTree(AreasOf(roots), &unread);
    report.Add("reading the product after the run", unread);
    if (faultDrive) {
        std::vector<std::wstring> full = {roots.install};
        if (mode == RunMode::ConfigOnFaultDrive)
            full.push_back(roots.userData);
        report.Add("nothing partial", PartialFileDifferences(expectation, start, after, full));
        if (!end.ended || end.exitCode != 0)
            report.Add("the end of the run", "the run did not end with exit code 0");
        std::string listAfter;
        ReadWholeFile(roots.UserConfig() + L"fileconflict.conf", &listAfter);
        if (FileExists(product.Manifest()) && listAfter != listBefore)
            report.Add("the end of the run",
                       "the manifest is kept, but the conflict list is not the earlier one");
    } else {
        report.Add("(2, 3) files and folders of the product", TreeDifferences(expectation, after));
        report.Add("(4) the conflict list", ConflictListDifferences(expectation));
        report.Add("(5) the end of the run", RunEndDifferences(end, product));
        report.Add("(6) the run log", committedBeforeRerun
                                          ? KilledRunLogDifferences(expectation, kill.log)
                                          : RunLogDifferences(expectation, product.RunLog()));
    }
    if (!faultDrive)
        report.Add("program packages", ProgramRecordDifferences(expectation, roots));
    // The log of the run that did the packages: the killed one when it had
    // committed before the rerun.
    const std::string packageLog = product.RunLog();
    // A log on a full drive may have lost lines: what it says is still held
    // true, the earlier promises only against a log that has every package.
    const bool updateKept = mode == RunMode::ConfigOnFaultDrive && FileExists(product.Manifest());
    if (!committedBeforeRerun && (updateKept || !LogHasEveryPackage(packageLog, expectation))) {
        report.Add("(7) what the log says is true",
                   LoggedOutcomeDifferences(generated, expectation, packageLog, !updateKept));
    } else if (!committedBeforeRerun) {
        report.Add("(7) what the log says is true",
                   LoggedOutcomeDifferences(generated, expectation, packageLog));
        report.Add("(8) every earlier entry's promise stays",
                   EarlierPromiseDifferences(generated, roots, start, packageLog));
    }
    if (updateKept)
        CheckTheNextStartCompletes(generated, expectation, roots, start, product, *faultDrive,
                                   report);
}

void CheckGeneratedRun(std::uint64_t seed) {
    CheckRun(seed, RunMode::Once, Generate(seed));
}

void CheckKilledAndRerun(std::uint64_t seed) {
    GeneratedCase generated = Generate(seed);
    if (KillMeetsTheListWrittenInPlace(seed) && !generated.earlierConflicts.empty())
        generated.conflictListHold = Hold::ShareReadWrite;
    CheckRun(seed, RunMode::KilledAndRerun, generated);
}

void CheckWithLeftovers(std::uint64_t seed) {
    CheckRun(seed, RunMode::Once, GenerateWithLeftovers(seed));
}

void CheckWithAliasedSource(std::uint64_t seed) {
    CheckRun(seed, RunMode::Once, GenerateWithAliasedSource(seed));
}

void CheckWithLinks(std::uint64_t seed) {
    CheckRun(seed, RunMode::Once, GenerateWithLinks(seed));
}

void CheckWithHeldTemporaries(std::uint64_t seed) {
    CheckRun(seed, RunMode::Once, GenerateWithHeldTemporaries(seed));
}

void CheckOnFaultDrive(std::uint64_t seed) {
    CheckRun(seed, RunMode::OnFaultDrive, Generate(seed));
}

void CheckWithConfigOnFaultDrive(std::uint64_t seed) {
    CheckRun(seed, RunMode::ConfigOnFaultDrive, Generate(seed));
}

} // namespace generated
