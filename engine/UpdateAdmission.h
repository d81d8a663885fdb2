#pragma once

#include "engine/PackageInfo.h"
#include "engine/PackagePlan.h"
#include "engine/ProductFolders.h"
#include "engine/UpdateState.h"

#include <string>
#include <vector>

class CPackageFile;
class UpdateJob;

// A signed updater (one whose own image carries a publisher's signature)
// applies an update only when all of it comes from that publisher: the
// manifest's exact bytes carry a valid detached signature ("updatef.conf.sig"
// beside it) by the certificate that signed the updater, every package names
// the SHA-256 that its cabinet matches, and the manifest's update serial is
// higher than any recorded as applied or pending (see UpdateState.h) and
// than the updater's own floor. An unsigned updater (a development build)
// admits every update, signature or not, as it always has.

// The signature file of the manifest at `manifestPath`.
std::string ManifestSignaturePath(const std::string& manifestPath);

// What decides on a signed update, for the updater and the publishing tool.
// The manifest's bytes are given, read once: the packages, serial and code page
// mark must have been parsed from exactly those bytes.
struct SignedUpdateParts {
    std::string manifestPath; // the signature lies beside it
    const std::string* manifestBytes = nullptr;
    std::string manifestDigest; // of manifestBytes: a pending serial admits its own manifest again
    std::string certificate;    // the encoded certificate it must be signed with
    const std::vector<PackageInfo>* packages = nullptr; // parsed from manifestBytes
    long long manifestSerial = 0;                       // parsed from manifestBytes
    std::string codePageMark;                           // parsed from manifestBytes
    unsigned machineCodePage = 0;                       // the ANSI code page it is read in
    ProductFolders folders;                             // whose update\ holds the cabinets
    DataFolders data;                                   // the packages are planned for
    SerialBound serialBound;                            // by the records and the floor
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

// What the run log's first line says of the updater's mode: signed, with the
// subject of its signer's certificate, or unsigned, which checks nothing.
std::string UpdaterModeText();

// Decides once, before any package: a refused update is logged as "update not
// signed by the updater's publisher: <reason>" and its packages are dropped,
// so that nothing of it is applied; the job keeps the serial to record. A
// manifest whose bytes the per-user state names as committed (an earlier run
// committed it but could not delete it) is applied by no updater again: it is
// logged as "update already committed: ...", its packages are dropped and the
// job is marked alreadyCommitted, so that its cleanup only tidies up.
// True when admitted.
bool AdmitUpdate(UpdateJob& job);
