#pragma once

#include "platform/UniqueHandle.h"

#include <string>

// A program package runs with the user's rights, and its file comes from the
// same download as the manifest that names it, so nothing in the update vouches
// for it. Once the updater itself carries a publisher's signature, a program is
// started only when it carries a valid signature by the very certificate that
// signed the updater. An unsigned updater (a development build) starts every
// program, as it always has.
// The certificate (DER) of the valid Authenticode signature of the file at
// `path` (ANSI); empty when it has none or it does not verify. The publishing
// tool compares programs with an installed updater by it.
std::string VerifiedSignerOf(const std::string& path);

class CProgramSignatureCheck {
public:
    // Checks the program file (an ANSI path) against the running updater. When
    // a check is due, the file stays open while the object lives, writable and
    // deletable by no one: the program started is the file that was checked.
    explicit CProgramSignatureCheck(const std::string& programFile);
    CProgramSignatureCheck(const CProgramSignatureCheck&) = delete;
    CProgramSignatureCheck& operator=(const CProgramSignatureCheck&) = delete;

    // True when the program may be started.
    bool Passed() const { return m_passed; }

private:
    CHandle m_file;
    bool m_passed = false;
};
