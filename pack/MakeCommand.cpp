#include "pack/MakeCommand.h"

#include "engine/Sha256.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "install/Cabinet.h"
#include "install/CabinetWriter.h"
#include "pack/ApplyOrder.h"
#include "pack/Console.h"
#include "pack/FileFacts.h"
#include "pack/ManifestReadBack.h"
#include "pack/PackageList.h"
#include "platform/AnsiText.h"

#include <windows.h>

namespace {

// The product that the printed destinations stand for.
const char kNotionalInstallFolder[] = "C:\\Quillmark\\";

// A folder that exists for one make only and goes with everything in it.
class WorkFolder {
public:
    // `path` ends with a backslash.
    explicit WorkFolder(std::string path) : m_path(std::move(path)) {}
    ~WorkFolder() {
        if (!m_path.empty())
            RemoveFolderTree(m_path);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The folder is kept under its new name.
    bool MoveTo(const std::string& path) {
        const std::string from = m_path.substr(0, m_path.size() - 1);
        if (!MoveFileExA(from.c_str(), path.c_str(), 0))
            return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
};

// Beside OUTFOLDER, so that the final rename stays on its volume.
std::string BesideFolder(const std::string& outFolder, const char* what) {
    return outFolder + "~" + what + std::to_string(GetCurrentProcessId()) + "\\";
}

bool MakeCabinet(const ListedPackage& package, const std::string& cabinet) {
    if (package.info.type == 3)
        return CopyFileA(package.source.c_str(), cabinet.c_str(), TRUE) != FALSE;
    CabinetEntry entry;
    entry.sourcePath = package.source;
    entry.storedName = package.member;
    return FileDosTime(package.source, &entry.date, &entry.time) &&
           WriteCabinet(cabinet, {entry}, CabinetCompression::Mszip);
}

// Fills in the package's size and checksum from its cabinet.
bool MakePackage(ListedPackage& package, const std::string& updateFolder) {
    const std::string cabinet = updateFolder + package.rawVersion + ".cab";
    std::string sha256;
    if (!MakeCabinet(package, cabinet) || !FileSha256(cabinet, &sha256)) {
        PrintProblem("[" + AnsiToUtf8(package.info.section) + "] cannot write the cabinet " +
                     AnsiToUtf8(cabinet));
        return false;
    }
    package.info.size = static_cast<int32_t>(SizeOfFile(cabinet));
    package.info.sha256 = AnsiToWide(sha256);
    PrintLine("[" + AnsiToUtf8(package.info.section) + "] " + std::to_string(package.sourceSize) +
              " bytes, cabinet " + std::to_string(package.info.size) + " bytes");
    return true;
}

bool WriteManifest(const std::vector<ListedPackage>& packages, const std::string& path) {
    ox_inifile file(path.c_str(), false);
    ox_ini_configure manifest(&file);
    for (const ListedPackage& package : packages) {
        const std::string section = package.info.section + "/";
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

bool SameAsListed(const PackageInfo& read, const PackageInfo& listed) {
    return read.section == listed.section && read.version == listed.version &&
           read.name == listed.name && read.path == listed.path && read.desc == listed.desc &&
           read.type == listed.type && read.size == listed.size && read.sha256 == listed.sha256;
}

// What the updater will find: the manifest as its reader takes it, and every
// cabinet as its extractor unpacks it, holding exactly the listed file.
bool ReadBack(const std::vector<ListedPackage>& packages, const UpdateCheckSetup& setup,
              const std::string& manifestPath, std::vector<PackageVerdict>* verdicts) {
    std::vector<PackageInfo> read;
    if (!ReadManifestPackages(manifestPath, &read) || read.size() != packages.size()) {
        PrintProblem("read back: the manifest does not list every package");
        return false;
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
    for (size_t i = 0; i < verdicts->size(); ++i) {
        const PackageVerdict& verdict = (*verdicts)[i];
        const std::string section = "[" + AnsiToUtf8(verdict.package.section) + "] read back: ";
        for (const std::string& failure : verdict.failures)
            PrintProblem(section + failure);
        const std::string& installed =
            verdict.package.type == 3 ? verdict.cabinet : verdict.extracted;
        if (verdict.failures.empty() && (verdict.member != packages[i].member ||
                                         !SameFileBytes(installed, packages[i].source))) {
            PrintProblem(section + "the cabinet does not give back the file");
            good = false;
        }
        good = good && verdict.failures.empty();
    }
    return good;
}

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

} // namespace

int MakeUpdate(const std::string& listPath, const std::string& outFolder) {
    const PlanFolders notional = NotionalFolders(kNotionalInstallFolder);
    std::vector<std::string> problems;
    std::vector<ListedPackage> packages = ReadPackageList(listPath, notional, &problems);
    if (GetFileAttributesA(outFolder.c_str()) != INVALID_FILE_ATTRIBUTES)
        problems.push_back("OUTFOLDER: " + AnsiToUtf8(outFolder) + " exists already");
    for (const std::string& problem : problems)
        PrintProblem(problem);
    if (!problems.empty())
        return 2;

    WorkFolder made(BesideFolder(outFolder, "making"));
    const std::string updateFolder = made.Path() + "update\\";
    if (!CreatePathFolders(updateFolder.c_str())) {
        PrintProblem("cannot create " + AnsiToUtf8(updateFolder));
        return 1;
    }
    for (ListedPackage& package : packages) {
        if (!MakePackage(package, updateFolder))
            return 1;
    }
    const std::string manifest = made.Path() + "updatef.conf";
    if (!WriteManifest(packages, manifest)) {
        PrintProblem("cannot write " + AnsiToUtf8(manifest));
        return 1;
    }

    WorkFolder scratch(BesideFolder(outFolder, "checking"));
    const UpdateCheckSetup setup{notional, updateFolder, scratch.Path(), false};
    std::vector<PackageVerdict> verdicts;
    if (!ReadBack(packages, setup, manifest, &verdicts))
        return 1;
    if (!made.MoveTo(outFolder)) {
        PrintProblem("cannot rename the made update to " + AnsiToUtf8(outFolder));
        return 1;
    }
    PrintApplyOrder(verdicts, notional);
    PrintSummary(packages, outFolder);
    return 0;
}
