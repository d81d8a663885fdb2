#include "tests/proof/CabinetCases.h"

#include "tests/proof/ProofCabinets.h"

#include <gtest/gtest.h>

namespace proof {

namespace {

using testing_support::CabinetCompression;
using testing_support::RawCabinetOptions;

constexpr char kPayload[] = "payload of a member that must not land anywhere\n";

// A package of type 0 carrying `cabinet` (with its true size, so that the
// cabinet itself is what is tested), aimed at "<version>.dat" in the install
// folder, which holds an old content first. With `keepsOld` the old content
// must survive; otherwise the target is the package's own and may change.
void AddCabinetPackage(const ProofProduct& product, const std::string& version,
                       const std::string& cabinet, bool keepsOld, HostileCase* hostile) {
    const std::string target = product.Install() + version + ".dat";
    const std::string old = "the old content of " + version + "\n";
    hostile->files[product.Update() + version + ".cab"] = cabinet;
    hostile->files[target] = old;
    hostile->manifest += Section(version, {{"version", version},
                                           {"name", version + ".dat"},
                                           {"type", "0"},
                                           {"size", std::to_string(cabinet.size())}});
    if (keepsOld) {
        hostile->mustHold[target] = old;
        return;
    }
    hostile->mayChange.push_back(target);
    hostile->mayChange.push_back(target + "rename_file");
}

std::string GoodCabinet() {
    return CabinetBytes({{"first.dat", RandomText(40000, 7)},
                         {"second.txt", "the second member\n"},
                         {"third.dat", RandomText(30000, 8)}});
}

// Member names the extractor refuses: aimed at the bystanders outside the
// product ("outside\" beside the install folder, which holds the update folder),
// at a device, or at another entry than they name.
std::vector<std::string> RefusedMemberNames(const std::string& outside) {
    const std::string fromRoot = outside.substr(3);
    return {
        "..\\..\\outside\\victim.txt",
        "../../outside/victim.txt",
        "sub\\..\\..\\..\\outside\\victim.txt",
        "...\\...\\outside\\victim.txt",
        ".. \\.. \\outside\\victim.txt",
        "\\" + fromRoot + "victim.txt",
        outside + "victim.txt",
        outside.substr(0, 2) + "victim.txt",
        "victim.txt:stream",
        "\\\\proof-server\\share\\victim.txt",
        "\\\\?\\" + outside + "victim.txt",
        "\\\\.\\" + outside + "victim.txt",
        "NUL",
        "con.txt",
        "sub\\aux.dat",
        "COM1",
        "lpt\xB9.dat",
        "trailing.",
        "sub \\victim.txt",
    };
}

} // namespace

std::vector<NamedCase> CutCabinetCases() {
    return {WithGoodPackage("cut cabinets", [](const ProofProduct& product) {
        HostileCase hostile;
        const auto cuts = CutCabinets(GoodCabinet(), 16);
        for (size_t i = 0; i < cuts.size(); ++i)
            AddCabinetPackage(product, "cut-" + std::to_string(i), cuts[i], true, &hostile);
        return hostile;
    })};
}

std::vector<NamedCase> DamagedCabinetCases() {
    std::vector<NamedCase> cases;
    constexpr std::uint32_t kCopies = 200;
    constexpr std::uint32_t kPerRun = 20;
    for (std::uint32_t first = 1; first <= kCopies; first += kPerRun) {
        const std::string title = "damaged cabinets, seeds " + std::to_string(first) + " to " +
                                  std::to_string(first + kPerRun - 1);
        cases.push_back(WithGoodPackage(title, [first](const ProofProduct& product) {
            HostileCase hostile;
            const std::string good = GoodCabinet();
            for (std::uint32_t seed = first; seed < first + kPerRun; ++seed)
                AddCabinetPackage(product, "damaged-" + std::to_string(seed),
                                  DamagedCopy(good, seed), false, &hostile);
            return hostile;
        }));
    }
    return cases;
}

std::vector<NamedCase> OddCabinetCases() {
    std::vector<NamedCase> cases;
    const size_t forms = RefusedMemberNames("C:\\any\\outside\\").size();
    for (size_t i = 0; i < forms; ++i) {
        // A good member first: what was written before the refusal stays in the
        // update folder, and nothing reaches the target.
        cases.push_back(WithGoodPackage(
            "refused member name " + std::to_string(i), [i](const ProofProduct& product) {
                HostileCase hostile;
                const std::string name = RefusedMemberNames(product.Outside())[i];
                const std::string cabinet =
                    RawCabinetBytes({{"before.dat", "written first\n"}, {name, kPayload}});
                AddCabinetPackage(product, "refused", cabinet, true, &hostile);
                hostile.mustHold[product.ConflictList()] = "";
                return hostile;
            }));
    }
    cases.push_back(WithGoodPackage("a device as the only member", [](const ProofProduct& p) {
        HostileCase hostile;
        // What an accepted member would leave: an entry "NUL" to install or to
        // list as a conflict.
        AddCabinetPackage(p, "device", RawCabinetBytes({{"NUL", kPayload}}), true, &hostile);
        hostile.mustHold[p.ConflictList()] = "";
        return hostile;
    }));
    cases.push_back(WithGoodPackage("no member", [](const ProofProduct& product) {
        HostileCase hostile;
        AddCabinetPackage(product, "empty-set", RawCabinetBytes({}), true, &hostile);
        return hostile;
    }));
    cases.push_back(WithGoodPackage("a member of length 0", [](const ProofProduct& product) {
        HostileCase hostile;
        // Wine's compressor makes no cabinet of an empty member; the raw writer does.
        const std::string cabinet = RawCabinetBytes({{"zero.dat", ""}});
        EXPECT_FALSE(cabinet.empty()) << "no cabinet was made";
        AddCabinetPackage(product, "zero", cabinet, false, &hostile);
        hostile.mustHold[product.Install() + "zero.dat"] = "";
        return hostile;
    }));
    cases.push_back(WithGoodPackage("a member name of 300 characters", [](const ProofProduct& p) {
        HostileCase hostile;
        const std::string name = std::string(296, 'n') + ".dat";
        AddCabinetPackage(p, "long-name", RawCabinetBytes({{name, kPayload}}), false, &hostile);
        return hostile;
    }));
    cases.push_back(
        WithGoodPackage("a set whose next cabinet is absent", [](const ProofProduct& p) {
            HostileCase hostile;
            RawCabinetOptions options;
            options.nextCabinet = "part2.cab";
            options.nextDisk = "disk 2";
            options.lastMemberContinuesInNext = true;
            const std::string cabinet = RawCabinetBytes(
                {{"whole.dat", "a member in this part\n"}, {"split.dat", RandomText(20000, 3)}},
                options);
            AddCabinetPackage(p, "first-part", cabinet, true, &hostile);
            return hostile;
        }));
    cases.push_back(WithGoodPackage("a cabinet that continues a set", [](const ProofProduct& p) {
        HostileCase hostile;
        RawCabinetOptions options;
        options.previousCabinet = "part1.cab";
        options.previousDisk = "disk 1";
        options.firstMemberContinuedFromPrevious = true;
        const std::string cabinet = RawCabinetBytes({{"split.dat", RandomText(20000, 4)}}, options);
        AddCabinetPackage(p, "second-part", cabinet, true, &hostile);
        return hostile;
    }));
    return cases;
}

} // namespace proof
