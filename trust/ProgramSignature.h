#pragma once

#include <windows.h>

#include <string>

// True when the running updater's own image carries a signature (a release
// build); its validity is another question, see UpdaterSignerCertificate.
bool UpdaterCarriesSignature();

// The encoded certificate that signed the running updater, when its image
// carries a signature that verifies; empty otherwise.
std::string UpdaterSignerCertificate();

// The encoded certificate of the signer of the file at `path` (open as `file`,
// or null to have it opened), when its embedded signature verifies; empty
// otherwise. The publishing tool compares programs with an installed updater
// by it too.
std::string VerifiedSignerCertificate(const std::wstring& path, HANDLE file);

// A program package runs with the user's rights, and its file comes from the
// same download as the manifest that names it, so nothing in the update vouches
// for it. Once the updater itself carries a publisher's signature, a program is
// started only when it carries a valid signature by the very certificate that
// signed the updater. An unsigned updater (a development build) starts every
// program, as it always has.
class CProgramSignatureCheck {
public:
    // Checks the program file (an ANSI path), open as `file`, against the
    // running updater. The check reads the file through that handle only; the
    // caller holds it open, writable and deletable by no one (see
    // CPackageFile), until the program has run: the program started is the
    // file that was checked. A program that is not open fails a due check.
    CProgramSignatureCheck(const std::string& programFile, HANDLE file);
    CProgramSignatureCheck(const CProgramSignatureCheck&) = delete;
    CProgramSignatureCheck& operator=(const CProgramSignatureCheck&) = delete;

    // True when the program may be started.
    bool Passed() const { return m_passed; }

private:
    bool m_passed = false;
};
