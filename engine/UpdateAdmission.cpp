#include "engine/UpdateAdmission.h"

#include "engine/Manifest.h"
#include "engine/ManifestSignature.h"
#include "engine/PackagePlan.h"
#include "engine/UpdateJob.h"
#include "engine/UpdateSerial.h"
#include "install/PackageFile.h"
#include "install/ProgramSignature.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* content) {
    CStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    content->clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.Get())) > 0)
        content->append(chunk, got);
    return !std::ferror(file.Get());
}

// Every cabinet is checked before the first package is applied: one that
// differs from what the publisher signed refuses the whole update, not only
// its own package. Each is opened once, and stays open for the apply loop when
// the caller takes it: what was hashed is what is installed.
std::string PackageRefusal(const SignedUpdateParts& parts) {
    std::vector<CPackageFile> opened;
    for (const PackageInfo& package : *parts.packages) {
        const std::string name = "[" + AnsiToUtf8(package.section) + "]";
        if (package.sha256.empty())
            return "package " + name + " names no sha256";
        const PackagePlan plan = PlanPackage(parts.folders, package, parts.data);
        if (plan.packageFile.empty())
            return "package " + name + " has no cabinet";
        opened.emplace_back(plan.packageFile);
        if (!opened.back().MatchesSha256(package.sha256))
            return "the cabinet of package " + name + " does not match its sha256";
    }
    if (parts.packageFiles != nullptr)
        *parts.packageFiles = std::move(opened);
    return {};
}

std::string SerialRefusal(long long serial, long long recorded) {
    if (serial == 0)
        return "the manifest carries no update serial";
    if (serial <= recorded)
        return "update serial " + std::to_string(serial) + " is not above the applied " +
               std::to_string(recorded);
    return {};
}

} // namespace

std::string ManifestSignaturePath(const std::string& manifestPath) {
    return manifestPath + ".sig";
}

std::string SignedUpdateRefusal(const SignedUpdateParts& parts, long long* serial) {
    *serial = 0;
    // The bytes verified are the bytes whose digest is compared: the file is
    // read once.
    std::string manifest, signature;
    if (!ReadWholeFile(parts.manifestPath, &manifest))
        return "the manifest cannot be read";
    if (!ReadWholeFile(ManifestSignaturePath(parts.manifestPath), &signature))
        return "no signature";
    std::string refusal = SignatureRefusal(manifest, signature, parts.certificate);
    const long long manifestSerial = ReadManifestSerial(parts.manifestPath);
    if (refusal.empty())
        refusal = SerialRefusal(manifestSerial, parts.recordedSerial);
    if (refusal.empty())
        refusal = PackageRefusal(parts);
    if (refusal.empty())
        *serial = manifestSerial;
    return refusal;
}

std::string UpdateRefusal(UpdateJob& job, long long* serial) {
    *serial = 0;
    if (!UpdaterCarriesSignature())
        return {};
    SignedUpdateParts parts;
    // A signed updater whose own signer cannot be established trusts nothing.
    parts.certificate = UpdaterSignerCertificate();
    if (parts.certificate.empty())
        return "the updater's own signature does not verify";
    if (job.manifestPath.empty())
        return "no manifest";
    parts.manifestPath = job.manifestPath;
    parts.packages = &job.packages;
    parts.folders = job.folders;
    parts.data = GetDataFolders();
    parts.recordedSerial = RecordedUpdateSerial();
    parts.packageFiles = &job.packageFiles;
    return SignedUpdateRefusal(parts, serial);
}

bool AdmitUpdate(UpdateJob& job) {
    // Nothing to apply, nothing to refuse: a start without an update logs no
    // refusal.
    if (job.packages.empty())
        return true;
    long long serial = 0;
    const std::string refusal = UpdateRefusal(job, &serial);
    if (refusal.empty()) {
        job.admittedSerial = serial;
        return true;
    }
    job.Log("update not signed by the updater's publisher: " + refusal);
    job.packages.clear();
    job.packageFiles.clear();
    return false;
}
