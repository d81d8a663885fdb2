#include "pack/MakeCommand.h"

#include "engine/ContractNames.h"
#include "engine/Sha256.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "install/Cabinet.h"
#include "pack/ApplyOrder.h"
#include "pack/Console.h"
#include "pack/ExitCodes.h"
#include "pack/FileFacts.h"
#include "pack/Interruption.h"
#include "pack/JsonText.h"
#include "pack/ManifestReadBack.h"
#include "pack/PackageList.h"
#include "pack/VerdictJson.h"
#include "pack/WorkFolder.h"
#include "pack/cabinet/CabinetWriter.h"
#include "platform/AnsiText.h"
#include "platform/PathNames.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// The product that the printed destinations stand for.
const char kNotionalInstallFolder[] = "C:\\Quillmark\\";

// Beside OUTFOLDER, so that the final rename stays on its volume; the
// process id follows.
std::string BesideFolder(const std::string& outFolder, const char* what) {
    return outFolder + "~" + what;
}

int Interruption() {
    PrintProblem("interrupted: nothing is left at OUTFOLDER");
    return kExitInterrupted;
}

// The time a member carries: SOURCE_DATE_EPOCH (UTC seconds) where it is set,
// as reproducible builds give it, so that the same content makes the same
// cabinet whenever its file was last written; the file's own time otherwise.
bool MemberTime(const std::string& source, std::uint16_t* date, std::uint16_t* time) {
    char epoch[32] = {};
    const DWORD length = GetEnvironmentVariableA("SOURCE_DATE_EPOCH", epoch, sizeof epoch);
    if (length == 0 || length >= sizeof epoch ||
        std::string(epoch).find_first_not_of("0123456789") != std::string::npos)
        return FileDosTime(source, date, time);
    const unsigned long long ticks =
        (std::strtoull(epoch, nullptr, 10) + 11644473600ULL) * 10000000ULL;
    const FILETIME utc = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (!FileTimeToDosDateTime(&utc, &dosDate, &dosTime))
        return false;
    *date = dosDate;
    *time = dosTime;
    return true;
}

bool MakeCabinet(const ListedPackage& package, const std::string& cabinet) {
    if (package.info.type == 3)
        return CopyFileA(package.source.c_str(), cabinet.c_str(), TRUE) != FALSE;
    CabinetEntry entry;
    entry.sourcePath = package.source;
    entry.storedName = package.member;
    return MemberTime(package.source, &entry.date, &entry.time) &&
           WriteCabinet(cabinet, {entry}, CabinetCompression::Mszip);
}

// A version left to the content gets its digits from the cabinet's own
// SHA-256, so that one name always stands for the same bytes (a cabinet also
// carries its member's time); the cabinet then takes its name.
int NameByContent(ListedPackage& package, const std::vector<ListedPackage>& packages, size_t index,
                  const std::string& cabinetSha256, const PlanFolders& folders, unsigned codePage) {
    const std::string section = "[" + AnsiToUtf8(package.info.section) + "] ";
    if (!SetContentVersion(package, cabinetSha256, codePage, folders)) {
        PrintProblem(section + "version: the updater refuses " + WideToUtf8(package.info.version));
        return kExitRefusedList;
    }
    const std::string earlier = SameVersionAsEarlier(packages, index);
    if (!earlier.empty()) {
        PrintProblem(section + "version: the same as [" + AnsiToUtf8(earlier) + "]");
        return kExitRefusedList;
    }
    return kExitSuccess;
}

// Fills in the package's size and checksum from its cabinet.
int MakePackage(std::vector<ListedPackage>& packages, size_t index, const std::string& updateFolder,
                const PlanFolders& folders, unsigned codePage) {
    ListedPackage& package = packages[index];
    // No version's cabinet can have this name: every one ends with ".cab".
    const std::string written = updateFolder + "~cabinet.part";
    const std::string section = "[" + AnsiToUtf8(package.info.section) + "] ";
    PrintProgress(section + AnsiToUtf8(package.source) + ": " + std::to_string(package.sourceSize) +
                  " bytes");
    std::string sha256;
    if (!MakeCabinet(package, written) || !FileSha256(written, &sha256)) {
        PrintProblem(section + "cannot write the cabinet " + AnsiToUtf8(written));
        return kExitCannotWrite;
    }
    if (!package.versionStem.empty()) {
        if (const int refused = NameByContent(package, packages, index, sha256, folders, codePage))
            return refused;
    }
    const std::string cabinet = updateFolder + package.rawVersion + ".cab";
    if (!MoveFileExA(written.c_str(), cabinet.c_str(), 0)) {
        PrintProblem(section + "cannot write the cabinet " + AnsiToUtf8(cabinet));
        return kExitCannotWrite;
    }
    package.info.size = static_cast<int32_t>(SizeOfFile(cabinet));
    package.info.sha256 = AnsiToWide(sha256);
    PrintLine(section + std::to_string(package.sourceSize) + " bytes, cabinet " +
              std::to_string(package.info.size) + " bytes");
    PrintDetail("  cabinet " + AnsiToUtf8(NameAfterFolder(cabinet)) + ", sha256 " + sha256);
    return kExitSuccess;
}

// The update's own section comes first; it has no version, so that every
// reader passes it over as a package.
bool WriteManifest(const std::vector<ListedPackage>& packages, const UpdateMark& mark,
                   const std::string& path) {
    ox_inifile file(path.c_str(), false);
    ox_ini_configure manifest(&file);
    // Keys are addressed as "section/key", so this sets serial in the section update. The list
    // parser refuses that name for a package, which keeps the two from mixing.
    manifest.set("update/serial", std::to_string(mark.serial).c_str());
    manifest.set("update/codepage", std::to_string(mark.codePage).c_str());
    for (const ListedPackage& package : packages) {
        const std::string section = package.info.section + "/";
        // The texts go out in their raw narrow form, while ReadBack compares the wide form, so a
        // text that does not survive the code page shows up there. Size and checksum are known
        // only after MakePackage.
        const std::pair<const char*, std::string> values[] = {
            {"version", package.rawVersion},
            {"name", package.rawName},
            {"path", package.rawPath},
            {"desc", package.rawDesc},
            {"type", std::to_string(package.info.type)},
            {"size", std::to_string(package.info.size)},
            {"sha256", WideToAnsi(package.info.sha256)}};
        for (const auto& [key, value] : values)
            manifest.set((section + key).c_str(), value.c_str());
    }
    return file.save();
}

// Covers each value that WriteManifest writes for a package, and the section name; a new manifest
// key needs its comparison here too.
bool SameAsListed(const PackageInfo& read, const PackageInfo& listed) {
    return read.section == listed.section && read.version == listed.version &&
           read.name == listed.name && read.path == listed.path && read.desc == listed.desc &&
           read.type == listed.type && read.size == listed.size && read.sha256 == listed.sha256;
}

// What the updater will find: the manifest as its reader takes it, and every
// cabinet as its extractor unpacks it, holding exactly the listed file. The
// exit code: an extraction that the scratch folder had no room for proves
// nothing about the update, and is the packer's own failure to write.
int ReadBack(const std::vector<ListedPackage>& packages, const UpdateCheckSetup& setup,
             const std::string& manifestPath, unsigned codePage,
             std::vector<PackageVerdict>* verdicts) {
    std::vector<PackageInfo> read;
    // The counts must agree before anything else, because the loops below pair the entries by
    // index.
    if (!ReadManifestPackagesIn(manifestPath, codePage, &read) || read.size() != packages.size()) {
        PrintProblem("read back: the manifest does not list every package");
        return kExitWouldFail;
    }
    bool good = true;
    for (size_t i = 0; i < read.size(); ++i) {
        if (!SameAsListed(read[i], packages[i].info)) {
            PrintProblem("[" + AnsiToUtf8(packages[i].info.section) +
                         "] read back: the manifest gives other values than the list");
            good = false;
        }
    }
    *verdicts = CheckUpdate(read, setup);
    bool checked = true;
    for (size_t i = 0; i < verdicts->size(); ++i) {
        const PackageVerdict& verdict = (*verdicts)[i];
        const std::string section = "[" + AnsiToUtf8(verdict.package.section) + "] read back: ";
        for (const std::string& failure : verdict.failures)
            PrintProblem(section + failure);
        // Nothing was extracted that could be compared, so the comparison is skipped. This alone
        // leads to kExitCannotWrite, not to a verdict on the update.
        if (!verdict.unchecked.empty()) {
            PrintProblem(section + verdict.unchecked);
            checked = false;
            continue;
        }
        const std::string& installed =
            verdict.package.type == 3 ? verdict.cabinet : verdict.extracted;
        // Compared only when the check found no failure, as a failed package has its problems
        // printed already. Both the name stored in the cabinet and the bytes must match the listed
        // file.
        if (verdict.failures.empty() && (verdict.member != packages[i].member ||
                                         !SameFileBytes(installed, packages[i].source))) {
            PrintProblem(section + "the cabinet does not give back the file");
            good = false;
        }
        good = good && verdict.failures.empty();
    }
    // A proven failure outranks an incomplete check: with one bad package and one unchecked, the
    // result is kExitWouldFail.
    if (!good)
        return kExitWouldFail;
    return checked ? kExitSuccess : kExitCannotWrite;
}

// The sums are 64 bits wide, as the total can exceed what one size can hold: two cabinets of
// 1,500,000,000 bytes make 3,000,000,000, more than a 32-bit int takes.
void PrintSummary(const std::vector<ListedPackage>& packages, const std::string& outFolder) {
    long long in = 0;
    long long out = 0;
    for (const ListedPackage& package : packages) {
        in += package.sourceSize;
        out += package.info.size;
    }
    PrintLine("made " + AnsiToUtf8(outFolder) + ": " + std::to_string(packages.size()) +
              " packages, " + std::to_string(in) + " bytes in " + std::to_string(out) +
              " bytes of cabinets");
}

void PrintJsonPlan(const std::vector<ListedPackage>& packages,
                   const std::vector<PackageVerdict>& verdicts, const PlanFolders& folders,
                   const std::string& outFolder, const UpdateMark& mark) {
    std::vector<std::string> planned;
    // The verdicts follow the order of the packages, so the same index gives the size of the
    // listed file.
    for (size_t i = 0; i < verdicts.size(); ++i)
        planned.push_back(VerdictJson(verdicts[i], folders,
                                      {{"fileSize", std::to_string(packages[i].sourceSize)}}));
    PrintJson(JsonObject({{"command", JsonString("make")},
                          {"folder", JsonString(AnsiToUtf8(outFolder))},
                          {"codepage", std::to_string(mark.codePage)},
                          {"serial", std::to_string(mark.serial)},
                          {"packages", JsonArray(planned)}}));
}

// The clock's serial is the UTC time written as the decimal yyyymmddhhmmss: a
// serial that a person reads as a time, and one above both the UTC seconds
// and the yyyymmddhhmm form that earlier updates may have carried.
long long ClockSerial() {
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    if (gmtime_s(&utc, &now) != 0)
        return 0;
    return (((((utc.tm_year + 1900LL) * 100 + utc.tm_mon + 1) * 100 + utc.tm_mday) * 100 +
             utc.tm_hour) *
                100 +
            utc.tm_min) *
               100 +
           utc.tm_sec;
}

long long SerialOf(const MakeRequest& request) {
    return request.serial != 0 ? request.serial : ClockSerial();
}

// What the previous update's manifest says, for the new one to follow it.
struct PreviousUpdate {
    UpdateMark mark;
    std::vector<PackageInfo> packages;
};

// The exit code: the previous update must be readable and carry a serial.
int ReadPreviousUpdate(const std::string& folder, PreviousUpdate* previous) {
    const std::string manifest = folder + kManifestNameAnsi;
    previous->mark = ReadUpdateMark(manifest);
    if (!ReadManifestPackagesIn(manifest,
                                previous->mark.codePage == 0 ? GetACP() : previous->mark.codePage,
                                &previous->packages)) {
        PrintProblem("--previous: no manifest: " + AnsiToUtf8(manifest) + " cannot be read");
        return kExitInputMissing;
    }
    if (previous->mark.serial <= 0) {
        PrintProblem("--previous: " + AnsiToUtf8(manifest) + " carries no update serial");
        return kExitInputMissing;
    }
    return kExitSuccess;
}

// A signed updater applies only a serial above the one it applied last.
int RefuseSerialNotAbove(long long serial, const MakeRequest& request,
                         const PreviousUpdate& previous) {
    if (serial > previous.mark.serial)
        return kExitSuccess;
    PrintProblem(std::string(request.serial != 0 ? "--serial " : "the clock's serial ") +
                 std::to_string(serial) + " is not above the serial " +
                 std::to_string(previous.mark.serial) + " of the previous update in " +
                 AnsiToUtf8(request.previousFolder) +
                 ": every signed updater that applied that one would refuse this update; give "
                 "--serial above it");
    return kExitUsage;
}

// Letter case aside, as Windows compares names and as hexadecimal digits are.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A cabinet's name that stood for other bytes before: a server or a cache that
// keeps the old cabinet would give users bytes that the new manifest refuses.
void WarnOfReusedVersions(const std::vector<ListedPackage>& packages,
                          const PreviousUpdate& previous) {
    for (const ListedPackage& package : packages) {
        for (const PackageInfo& earlier : previous.packages) {
            if (!SameText(earlier.version, package.info.version) ||
                SameText(earlier.sha256, package.info.sha256))
                continue;
            PrintProblem("warning: [" + AnsiToUtf8(package.info.section) + "] version " +
                         WideToUtf8(package.info.version) +
                         " named other bytes in the previous update: a server or cache that "
                         "keeps the old cabinet breaks this update; give a new version");
        }
    }
}

int RefuseList(PackageListResult result, const std::vector<std::string>& problems) {
    for (const std::string& problem : problems)
        PrintProblem(problem);
    return result == PackageListResult::Unreadable ? kExitInputMissing : kExitRefusedList;
}

// For 1251 on a machine of 1252 this reads "code page 1251 (not this machine's, which is 1252)".
std::string CodePageLine(unsigned codePage) {
    return "code page " + std::to_string(codePage) +
           (codePage == GetACP()
                ? " (this machine's)"
                : " (not this machine's, which is " + std::to_string(GetACP()) + ")");
}

// Writes the update into `made`; the exit code, with the problem printed.
int WriteUpdate(std::vector<ListedPackage>& packages, const UpdateMark& mark,
                const WorkFolder& made, const PlanFolders& folders) {
    const std::string updateFolder = made.Path() + "update\\";
    if (!CreateDirectoryA(updateFolder.c_str(), nullptr)) {
        PrintProblem("cannot create " + AnsiToUtf8(updateFolder));
        return kExitCannotWrite;
    }
    for (size_t i = 0; i < packages.size(); ++i) {
        if (Interrupted())
            return Interruption();
        if (const int failed = MakePackage(packages, i, updateFolder, folders, mark.codePage))
            return failed;
    }
    if (Interrupted())
        return Interruption();
    const std::string manifest = made.Path() + kManifestNameAnsi;
    if (!WriteManifest(packages, mark, manifest)) {
        PrintProblem("cannot write " + AnsiToUtf8(manifest));
        return kExitCannotWrite;
    }
    return kExitSuccess;
}

// A signed updater starts only a program that carries its publisher's
// signature; the update is made all the same, since an unsigned updater
// starts every program.
void WarnOfUnsignedPrograms(const std::vector<ListedPackage>& packages) {
    for (const ListedPackage& package : packages) {
        if (package.info.type == 3 && !CarriesSignature(package.source))
            PrintProblem("warning: [" + AnsiToUtf8(package.info.section) + "] " +
                         AnsiToUtf8(package.source) +
                         " carries no signature: a signed updater does not start it (sign it "
                         "with scripts/sign-program.sh before make)");
    }
}

bool CreateBeside(WorkFolder& folder, const std::string& outFolder, const char* what) {
    if (folder.Create(BesideFolder(outFolder, what)))
        return true;
    PrintProblem("cannot create a work folder beside " + AnsiToUtf8(outFolder));
    return false;
}

} // namespace

int MakeUpdate(const MakeRequest& request) {
    const PlanFolders notional = NotionalFolders(kNotionalInstallFolder);
    const std::string& outFolder = request.outFolder;
    std::vector<std::string> problems;
    std::vector<ListedPackage> packages;
    const PackageListResult listed =
        ReadPackageList(request.listPath, request.reading, notional, &packages, &problems);
    if (listed != PackageListResult::Good)
        return RefuseList(listed, problems);
    if (GetFileAttributesA(outFolder.c_str()) != INVALID_FILE_ATTRIBUTES) {
        PrintProblem("OUTFOLDER: " + AnsiToUtf8(outFolder) + " exists already");
        return kExitUsage;
    }
    WarnOfUnsignedPrograms(packages);
    const UpdateMark mark{request.reading.codePage, SerialOf(request)};
    PreviousUpdate previous;
    if (!request.previousFolder.empty()) {
        if (const int unreadable = ReadPreviousUpdate(request.previousFolder, &previous))
            return unreadable;
        if (const int refused = RefuseSerialNotAbove(mark.serial, request, previous))
            return refused;
    }
    PrintLine(CodePageLine(mark.codePage) + ", serial " + std::to_string(mark.serial));

    for (const char* what : {"making", "checking"})
        RemoveLeftoverWorkFolders(BesideFolder(outFolder, what));
    WorkFolder made;
    if (!CreateBeside(made, outFolder, "making"))
        return kExitCannotWrite;
    if (const int failed = WriteUpdate(packages, mark, made, notional))
        return failed;
    WorkFolder scratch;
    if (!CreateBeside(scratch, outFolder, "checking"))
        return kExitCannotWrite;
    const UpdateCheckSetup setup{notional, made.Path() + "update\\", scratch.Path(), false, {}};
    std::vector<PackageVerdict> verdicts;
    if (const int failed =
            ReadBack(packages, setup, made.Path() + kManifestNameAnsi, mark.codePage, &verdicts))
        return Interrupted() ? Interruption() : failed;
    if (Interrupted())
        return Interruption();
    WarnOfReusedVersions(packages, previous);
    if (!made.MoveTo(outFolder)) {
        PrintProblem("cannot rename the made update to " + AnsiToUtf8(outFolder));
        return kExitCannotWrite;
    }
    PrintApplyOrder(verdicts, notional, false);
    PrintSummary(packages, outFolder);
    if (JsonOutput())
        PrintJsonPlan(packages, verdicts, notional, outFolder, mark);
    return kExitSuccess;
}
