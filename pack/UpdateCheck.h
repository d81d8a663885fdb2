#pragma once

#include "engine/PackageInfo.h"
#include "engine/PackagePlan.h"
#include "pack/PlanFolders.h"

#include <string>
#include <vector>

// What the updater would do with each package of an update, decided by its own
// rules, plan and extractor, without installing anything.
struct PackageVerdict {
    PackageInfo package;
    PackagePlan plan;
    std::string cabinet; // where the package's file lies (ANSI)
    // The member the updater would install at the destination (the first by
    // name, as the installer chooses it); empty without one.
    std::string member;
    // The member that a named copy (types 4 and 5) takes: the one of the
    // target's name; empty without one.
    std::string namedCopyMember;
    // Every member of the cabinet, in the byte order of the extractor's names.
    std::vector<std::string> members;
    std::string extracted; // the extracted copy of `member`; empty without one
    bool passedOver = false;
    std::vector<std::string> failures;  // every reason it would fail, UTF-8
    std::vector<std::string> conflicts; // every reason it would become a conflict, UTF-8
    // Why the check could not extract the cabinet into its own scratch folder
    // (no room there, a write cut short), UTF-8: the package was not checked,
    // and says nothing about the update. Empty when it was.
    std::string unchecked;
};

// The certificate that a signed updater requires of program packages.
struct ProgramSigner {
    bool due = false;        // only a signed updater checks programs
    std::string certificate; // encoded; empty when the updater's own signature fails
    std::string source;      // where it comes from, for a person to read (UTF-8)
};

struct UpdateCheckSetup {
    PlanFolders folders;
    std::string cabinetFolder; // the update folder that holds the cabinets
    std::string scratchFolder; // where cabinets are extracted; kept for the caller
    // Whether the targets on this machine's disk are the users': only then can
    // a folder in a target's place be seen.
    bool checkTargets = false;
    ProgramSigner programSigner;
};

// One verdict per package, in their order; fewer once the work is
// interrupted (see Interrupted).
std::vector<PackageVerdict> CheckUpdate(const std::vector<PackageInfo>& packages,
                                        const UpdateCheckSetup& setup);
