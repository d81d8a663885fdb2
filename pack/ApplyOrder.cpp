/*
 * Turns the verdicts of an update check into a numbered list for a person to read. Each line joins
 * a package's description, settled by the first case that applies, with a note on its expected
 * outcome. The verdicts are printed in the order they come in, so a line's number is the package's
 * position in the vector plus one.
 */
#include "pack/ApplyOrder.h"

#include "pack/Console.h"
#include "platform/AnsiText.h"

std::string DescribePackage(const PackageVerdict& verdict, const PlanFolders& folders) {
    const PackageInfo& package = verdict.package;
    const PackagePlan& plan = verdict.plan;
    std::string text = "[" + AnsiToUtf8(package.section) + "] type " +
                       std::to_string(package.type) + " version " + WideToUtf8(package.version) +
                       ": ";
    // The order of these cases matters: a package passed over or refused returns before its type
    // and destination are looked at.
    if (verdict.passedOver)
        return text + "passed over (unknown type)";
    if (!plan.refusal.empty())
        return text + "refused";
    if (!HasDestination(package.type))
        return text + "runs " + Shown(folders, plan.packageFile);
    text += "installs " + (plan.destination.empty() ? std::string("(no data folder)")
                                                    : Shown(folders, plan.destination));
    if (HasNamedCopy(package.type))
        text += " and the named copy " + Shown(folders, plan.namedCopyTarget);
    return text;
}

namespace {

std::string OutcomeNote(const PackageVerdict& verdict) {
    // Failures outweigh conflicts: a package with both gets the failure note alone.
    if (!verdict.failures.empty())
        return " (would fail)";
    return verdict.conflicts.empty() ? "" : " (would be a conflict)";
}

} // namespace

void PrintApplyOrder(const std::vector<PackageVerdict>& verdicts, const PlanFolders& folders) {
    PrintLine("apply order (the manifest's order, in which the updater applies them):");
    for (size_t i = 0; i < verdicts.size(); ++i) {
        PrintLine("  " + std::to_string(i + 1) + ". " + DescribePackage(verdicts[i], folders) +
                  OutcomeNote(verdicts[i]));
    }
    if (!folders.real)
        PrintLine(std::string("  ") + kFolderLegend);
}
