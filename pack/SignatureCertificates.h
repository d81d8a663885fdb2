#pragma once

#include <string>
#include <vector>

// The certificates that a detached CMS signature (DER) carries, each encoded
// (DER); empty when the bytes are no such signature. They say who claims to
// have signed, not who did: only a check against a certificate known
// beforehand says that.
std::vector<std::string> CertificatesInSignature(const std::string& signature);
