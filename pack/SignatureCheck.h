#pragma once

#include "engine/PackageInfo.h"
#include "pack/UpdateCheck.h"
#include "trust/UpdateState.h"

#include <string>
#include <vector>

// The part of `check` that a signed updater adds: whether the update in a
// folder (updatef.conf, updatef.conf.sig, update\) is the publisher's, with
// the updater's own verification.

// The certificate that the update must be signed with, and that program
// packages must carry: the one in `certificateFile` (PEM or DER) when given;
// else the one that signed the updater installed in `installFolder` (ending
// with a backslash) when that carries a signature; else none is due, as an
// unsigned updater checks nothing. 0 with the signer (not due when none is),
// 1 when the installed updater carries a signature that does not verify (it
// then refuses every update and starts no program), 2 when the certificate
// file gives none; the problem is printed.
int ExpectedSigner(const std::wstring& certificateFile, const std::wstring& installFolder,
                   ProgramSigner* signer);

// Whether the update in `folder` is one that a signed updater of `signer`
// applies: 0 when it is or no check is due, 1 when it refuses it. The line it
// prints says what was verified; `programsPass` tells whether every program
// package carries the signer's signature, which the manifest's signature does
// not vouch for. `appliedSerial` is the serial that the installation's updater
// applied last (0 for none known): the update's must be above it. `verdict`
// receives "verified", "refused: <why>", or, when no check is due, "none" or
// "not checked" (a signature lies beside the manifest).
int CheckUpdateSignature(const std::string& folder, const std::vector<PackageInfo>& packages,
                         const ProgramSigner& signer, bool programsPass, const SerialBound& bound,
                         std::string* verdict);
