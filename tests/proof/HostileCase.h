#pragma once

#include "tests/proof/ProofProduct.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace proof {

// One hostile input for a whole run, and what the run may and must do with it.
struct HostileCase {
    std::string manifest;
    std::map<std::string, std::string> files; // placed before the run, by full path
    // Product paths that valid packages name: the only ones besides the run's own
    // bookkeeping that may change. A folder ends with a backslash.
    std::vector<std::string> mayChange;
    std::map<std::string, std::string> mustHold; // content after the run, by full path
    // Folders (ending with a backslash) that a file of the same name stands in
    // for during the run: removed with what they hold before it, made again
    // (empty) after it.
    std::vector<std::string> blockedFolders;
};

struct NamedCase {
    std::string title;
    std::function<HostileCase(const ProofProduct&)> build;
};

// What the prefix changes by itself around any run of a program, found by the
// control run (see HostileManifestTest): keys as TreeSnapshot uses them.
std::vector<std::wstring> WineNoise();

// Lays out a fresh product, runs the updater once on the case and checks that
// the process ends with exit code 0 and starts the main program, that nothing
// outside the product's folders appears or changes, that no product file
// besides the allowed ones changes, and that the case's files hold what they
// must.
void CheckHostileCase(const NamedCase& hostile);

// The valid package every case carries, so that a run that silently does
// nothing cannot pass: "good.dat" in the install folder.
void AddGoodPackage(const ProofProduct& product, HostileCase* hostile);

// The case that `build` makes, with the valid package added.
template <typename Build> NamedCase WithGoodPackage(const std::string& title, Build build) {
    return {title, [build](const ProofProduct& product) {
                HostileCase hostile = build(product);
                AddGoodPackage(product, &hostile);
                return hostile;
            }};
}

// "[name]" and one "key=value" line per pair, every line ending with CR LF.
std::string Section(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& keys);

} // namespace proof
