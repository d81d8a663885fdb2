/*
 * Turns the verdicts on an update's packages into numbered lines of plain text, in the order they
 * were given. PrintApplyOrder joins DescribePackage's sentence with a note on the outcome, then
 * puts the cabinet member that is installed on a line below. Nothing is judged here: the texts
 * rest on the fields of each verdict and its plan.
 */
#include "pack/ApplyOrder.h"

#include "pack/Console.h"
#include "platform/AnsiText.h"
#include "platform/PathNames.h"

std::string DescribePackage(const PackageVerdict& verdict, const PlanFolders& folders) {
    const PackageInfo& package = verdict.package;
    const PackagePlan& plan = verdict.plan;
    std::string text = "[" + AnsiToUtf8(package.section) + "] type " +
                       std::to_string(package.type) + " version " + WideToUtf8(package.version) +
                       ": ";
    // The tests go from the strongest outcome to the plain one, each returning early, so the
    // plan's paths are read only for a package that is neither passed over nor refused.
    if (verdict.passedOver)
        return text + "passed over (unknown type)";
    if (!plan.refusal.empty())
        return text + "refused";
    if (!HasDestination(package.type))
        return text + "runs " + Shown(folders, plan.packageFile);
    // An empty destination is put into words here, since it has no path to show.
    text += "installs " + (plan.destination.empty() ? std::string("(no data folder)")
                                                    : Shown(folders, plan.destination));
    if (HasNamedCopy(package.type))
        text += " and the named copy " + Shown(folders, plan.namedCopyTarget);
    return text;
}

namespace {

std::string OutcomeNote(const PackageVerdict& verdict) {
    // Failures outrank conflicts: a package with both is noted as failing only.
    if (!verdict.failures.empty())
        return " (would fail)";
    return verdict.conflicts.empty() ? "" : " (would be a conflict)";
}

std::string OtherMembers(size_t count) {
    return ", " + std::to_string(count) + (count == 1 ? " other member" : " other members") +
           " deleted";
}

// Which member of the cabinet becomes the target, under which name; empty for
// a package without one.
std::string MemberLine(const PackageVerdict& verdict) {
    // PrintApplyOrder takes the empty string as "print no line".
    if (verdict.member.empty() || verdict.plan.destination.empty())
        return {};
    std::string line = "     member \"" + AnsiToUtf8(verdict.member) + "\" installed as \"" +
                       AnsiToUtf8(NameAfterFolder(verdict.plan.destination)) + "\"";
    // Counts the distinct members that are installed. One member serving as target and named copy
    // counts once, so of three members two are deleted; with a separate member for the copy, one
    // is.
    size_t installed = 1;
    if (HasNamedCopy(verdict.package.type)) {
        if (verdict.namedCopyMember.empty()) {
            line += ", no member for the named copy";
        } else if (verdict.namedCopyMember == verdict.member) {
            line += " and as the named copy";
        } else {
            line += ", member \"" + AnsiToUtf8(verdict.namedCopyMember) + "\" as the named copy";
            installed = 2;
        }
    }
    // The comparison also keeps the unsigned subtraction from wrapping round.
    if (verdict.members.size() > installed)
        line += OtherMembers(verdict.members.size() - installed);
    return line;
}

} // namespace

void PrintApplyOrder(const std::vector<PackageVerdict>& verdicts, const PlanFolders& folders,
                     bool showMembers) {
    PrintLine("apply order (the manifest's order, in which the updater applies them):");
    for (size_t i = 0; i < verdicts.size(); ++i) {
        PrintLine("  " + std::to_string(i + 1) + ". " + DescribePackage(verdicts[i], folders) +
                  OutcomeNote(verdicts[i]));
        const std::string member = MemberLine(verdicts[i]);
        if (member.empty())
            continue;
        if (showMembers)
            PrintLine(member);
        else
            PrintDetail(member);
    }
    if (!folders.real)
        PrintLine(std::string("  ") + kFolderLegend);
}
