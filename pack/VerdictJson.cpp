/*
 * Reduces a package's verdict to a short outcome and writes it, with the details behind it, as a
 * JSON object. Each value is turned into JSON text before JsonObject joins them, so numbers and
 * null go in bare while strings pass through JsonString. ANSI and wide fields are converted to
 * UTF-8 on the way; failures, conflicts and the unchecked reason are UTF-8 already.
 */
#include "pack/VerdictJson.h"

#include "pack/JsonText.h"
#include "platform/AnsiText.h"

namespace {

std::string Texts(const std::vector<std::string>& texts) {
    std::vector<std::string> values;
    for (const std::string& text : texts)
        values.push_back(JsonString(text));
    return JsonArray(values);
}

std::string PathOrNull(const PlanFolders& folders, const std::string& path) {
    return path.empty() ? "null" : JsonString(Shown(folders, path));
}

} // namespace

// The order of the tests is the precedence. A package with both a failure and `passedOver`, as
// CheckPackage gives for refused text of an unreported type, is "would fail"; one with a conflict
// that could not be extracted is "not checked".
std::string OutcomeOf(const PackageVerdict& verdict) {
    if (!verdict.failures.empty())
        return "would fail";
    if (!verdict.unchecked.empty())
        return "not checked";
    if (verdict.passedOver)
        return "passed over";
    if (!verdict.conflicts.empty())
        return "would be a conflict";
    return HasDestination(verdict.package.type) ? "installs" : "runs";
}

std::string VerdictJson(const PackageVerdict& verdict, const PlanFolders& folders,
                        const std::vector<std::pair<std::string, std::string>>& extra) {
    const PackageInfo& package = verdict.package;
    std::vector<std::pair<std::string, std::string>> members = {
        {"section", JsonString(AnsiToUtf8(package.section))},
        {"type", std::to_string(package.type)},
        {"version", JsonString(WideToUtf8(package.version))},
        {"target", PathOrNull(folders, verdict.plan.destination)},
        {"namedCopy", PathOrNull(folders, verdict.plan.namedCopyTarget)},
        {"cabinetSize", std::to_string(package.size)},
        {"sha256", JsonString(WideToUtf8(package.sha256))}};
    // Offset 4 counts section, type, version and target, so the extra members land between
    // "target" and "namedCopy". Adding or removing an entry ahead of that point shifts them.
    members.insert(members.begin() + 4, extra.begin(), extra.end());
    std::vector<std::string> cabinetMembers;
    // Member names are ANSI, and Texts does no conversion of its own.
    for (const std::string& member : verdict.members)
        cabinetMembers.push_back(AnsiToUtf8(member));
    members.emplace_back("member",
                         verdict.member.empty() ? "null" : JsonString(AnsiToUtf8(verdict.member)));
    members.emplace_back("namedCopyMember", verdict.namedCopyMember.empty()
                                                ? "null"
                                                : JsonString(AnsiToUtf8(verdict.namedCopyMember)));
    members.emplace_back("members", Texts(cabinetMembers));
    members.emplace_back("outcome", JsonString(OutcomeOf(verdict)));
    members.emplace_back("failures", Texts(verdict.failures));
    members.emplace_back("conflicts", Texts(verdict.conflicts));
    members.emplace_back("unchecked",
                         verdict.unchecked.empty() ? "null" : JsonString(verdict.unchecked));
    return JsonObject(members);
}
