#pragma once

#include "engine/PackageInfo.h"
#include "engine/PackagePlan.h"
#include "engine/ProductFolders.h"
#include "trust/UpdateState.h"

#include <string>
#include <vector>

class CPackageFile;
class UpdateJob;

// What an updater admits, in the order AdmitUpdate decides it, and why:
//
// 1. A manifest that could not be taken in (larger than the updater reads,
//    unreadable, too large to parse) is refused by every updater: kept, it
//    would fail the same way at every start.
// 2. A manifest whose bytes the per-user record names as committed is applied
//    by no updater again: an earlier run committed it and could not delete it,
//    so this run only tidies up.
// 3. An unsigned updater (a development build) admits the rest unchecked, as
//    it always has; it logs a signature that it ignores.
// 4. A signed updater (one whose own image carries a publisher's signature)
//    admits an update only when all of it comes from that publisher:
//    - the manifest's bytes, as the run read them once, carry a detached
//      signature by the very certificate that signed the updater
//      (ManifestSignature.h), so no byte of it is a mirror's;
//    - a manifest made for another code page is plain ASCII, since its texts
//      would otherwise name other files on this machine;
//    - its serial lies above every serial recorded as applied or pending and
//      above the updater's own floor (UpdateState.h), so no older update is
//      replayed;
//    - every cabinet matches the SHA-256 that its package names, hashed
//      through the open file that the apply loop then installs from
//      (install/PackageFile.h), so what was hashed is what is installed.
//    A program package is checked once more as it is about to start
//    (ProgramSignature.h): the manifest's signature vouches for the cabinet's
//    bytes, the program's own signature for the program.
//
// The packer's check calls SignedUpdateRefusal and the program check too, so
// the publisher's prediction and the updater's decision cannot drift apart.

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
