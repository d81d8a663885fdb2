#include "trust/UpdateAdmission.h"

#include "engine/Manifest.h"
#include "engine/PackagePlan.h"
#include "engine/UpdateJob.h"
#include "install/PackageFile.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "trust/ManifestSignature.h"
#include "trust/ProgramSignature.h"
#include "trust/UpdateSerial.h"
#include "trust/UpdateState.h"

#include <utility>
#include <vector>

namespace {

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

// Texts read in another code page than the one they were made for name other
// files: a signed update made for another code page applies only when all its
// bytes are plain ASCII, which every code page reads alike.
std::string CodePageRefusal(const SignedUpdateParts& parts) {
    if (parts.codePageMark.empty() || !HoldsNonAscii(*parts.manifestBytes))
        return {};
    const unsigned madeFor = ParseCodePageMark(parts.codePageMark);
    if (madeFor == parts.machineCodePage)
        return {};
    return (madeFor == 0 ? std::string("its code page mark names no code page")
                         : "it is made for code page " + std::to_string(madeFor)) +
           ", this machine reads code page " + std::to_string(parts.machineCodePage) +
           ", and its texts are not plain ASCII";
}

// A record that exists but cannot be read refuses the update: read as "no
// record", it would let an older update roll back what the record protects.
std::string SerialRefusal(const SignedUpdateParts& parts) {
    return SerialBoundRefusal(parts.manifestSerial, parts.manifestDigest, parts.serialBound);
}

} // namespace

std::string ManifestSignaturePath(const std::string& manifestPath) {
    return manifestPath + ".sig";
}

std::string SignedUpdateRefusal(const SignedUpdateParts& parts, long long* serial) {
    *serial = 0;
    if (parts.manifestBytes == nullptr)
        return "the manifest cannot be read";
    std::string signature;
    const FileReadResult read = ReadFileBytes(ManifestSignaturePath(parts.manifestPath),
                                              kSignatureByteLimit, false, &signature);
    if (read != FileReadResult::read)
        return read == FileReadResult::missing
                   ? "no signature"
                   : FileReadRefusal(read, "signature", kSignatureByteLimit);
    std::string refusal = SignatureRefusal(*parts.manifestBytes, signature, parts.certificate);
    if (refusal.empty())
        refusal = CodePageRefusal(parts);
    if (refusal.empty())
        refusal = SerialRefusal(parts);
    if (refusal.empty())
        refusal = PackageRefusal(parts);
    if (refusal.empty())
        *serial = parts.manifestSerial;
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
    if (!job.manifestRefusal.empty())
        return job.manifestRefusal;
    parts.manifestPath = job.manifestPath;
    parts.manifestBytes = &job.manifestBytes;
    parts.manifestDigest = job.manifestDigest;
    parts.packages = &job.packages;
    parts.manifestSerial = job.manifestSerial;
    parts.codePageMark = job.manifestCodePageMark;
    parts.machineCodePage = GetACP();
    parts.folders = job.folders;
    parts.data = GetDataFolders();
    parts.serialBound = ReadSerialBound(StatePlacesOf(job.folders));
    parts.packageFiles = &job.packageFiles;
    return SignedUpdateRefusal(parts, serial);
}

std::string UpdaterModeText() {
    if (!UpdaterCarriesSignature())
        return "unsigned updater, checks nothing";
    const std::string certificate = UpdaterSignerCertificate();
    if (certificate.empty())
        return "signed updater whose own signature does not verify, admits nothing";
    return "signed updater, admits updates signed by \"" +
           WideToUtf8(CertificateSubject(certificate)) + "\"";
}

bool AdmitUpdate(UpdateJob& job) {
    // A manifest that cannot be taken in is refused in every mode: kept, it
    // would fail the same way at every start.
    if (!job.manifestRefusal.empty()) {
        job.Log("update refused: " + job.manifestRefusal);
        job.packages.clear();
        return false;
    }
    // Nothing to apply, nothing to refuse: a start without an update logs no
    // refusal.
    if (job.packages.empty())
        return true;
    if (IsCommittedManifest(UserStatePath(), job.manifestDigest)) {
        job.Log("update already committed: the manifest (sha256 " + job.manifestDigest +
                ") was committed by an earlier run that could not delete it; nothing of it is "
                "applied again, its files are deleted");
        job.packages.clear();
        job.alreadyCommitted = true;
        return false;
    }
    if (!UpdaterCarriesSignature()) {
        if (!job.manifestPath.empty() &&
            GetFileAttributesA(ManifestSignaturePath(job.manifestPath).c_str()) !=
                INVALID_FILE_ATTRIBUTES)
            job.Log("the manifest's signature is ignored: this updater is unsigned and checks "
                    "nothing");
        return true;
    }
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
