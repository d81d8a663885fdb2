#pragma once

#include "engine/PackageInfo.h"
#include "engine/PackagePlan.h"
#include "engine/ProductFolders.h"

#include <string>
#include <vector>

class CPackageFile;
class UpdateJob;

// A signed updater (one whose own image carries a publisher's signature)
// applies an update only when all of it comes from that publisher: the
// manifest's exact bytes carry a valid detached signature ("updatef.conf.sig"
// beside it) by the certificate that signed the updater, every package names
// the SHA-256 that its cabinet matches, and the manifest's update serial is
// higher than any applied before. An unsigned updater (a development build)
// admits every update, signature or not, as it always has.

// The signature file of the manifest at `manifestPath`.
std::string ManifestSignaturePath(const std::string& manifestPath);

// What decides on a signed update, for the updater and the publishing tool.
struct SignedUpdateParts {
    std::string manifestPath; // the signature lies beside it
    std::string certificate;  // the encoded certificate it must be signed with
    const std::vector<PackageInfo>* packages = nullptr; // read from the manifest
    ProductFolders folders;                             // whose update\ holds the cabinets
    DataFolders data;                                   // the packages are planned for
    long long recordedSerial = 0;                       // the highest serial applied
    // Receives each package's cabinet, open as it was hashed, in package
    // order; null to close each once hashed.
    std::vector<CPackageFile>* packageFiles = nullptr;
};

// Empty when the signed update may be applied, with its serial in *serial;
// otherwise why not.
std::string SignedUpdateRefusal(const SignedUpdateParts& parts, long long* serial);

// Empty when the job's update may be applied; otherwise why not. For a signed
// update, *serial receives the serial to record at the run's commit point, and
// the job's packageFiles the cabinets as they were hashed.
std::string UpdateRefusal(UpdateJob& job, long long* serial);

// Decides once, before any package: a refused update is logged as "update not
// signed by the updater's publisher: <reason>" and its packages are dropped,
// so that nothing of it is applied; the job keeps the serial to record.
// True when admitted.
bool AdmitUpdate(UpdateJob& job);
