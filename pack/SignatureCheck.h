#pragma once

#include "engine/PackageInfo.h"

#include <string>
#include <vector>

// The part of `check` that a signed updater adds: whether the update in a
// folder (updatef.conf, updatef.conf.sig, update\) is the publisher's, with
// the updater's own verification.

// The outcome: 0 when the update verifies or no check is due, 1 when a signed
// updater would refuse it, 2 when the certificate to check against cannot be
// had.
//
// The certificate is the one in `certificateFile` (PEM or DER) when given;
// else the one that signed the updater installed in `installFolder` (ending
// with a backslash) when that carries a signature; else no check is due, as
// an unsigned updater checks nothing.
int CheckUpdateSignature(const std::string& folder, const std::vector<PackageInfo>& packages,
                         const std::wstring& certificateFile, const std::wstring& installFolder);
