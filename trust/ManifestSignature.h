#pragma once

#include <string>

// The check of a detached CMS (PKCS #7) signature over a file's exact bytes, as
// the publisher makes it: one signer, SHA-256, signed attributes. Verified with
// the system's cryptography library, plus a comparison of the signed
// "messageDigest" attribute with this program's own SHA-256 of the content:
// a library that verifies the signature over the attributes alone (as Wine's
// does) would otherwise accept any content.

// Empty when `signature` (DER) is a valid signature over `content` by the
// holder of `certificate` (DER, the exact certificate: issuer, serial number
// and public key); otherwise why not, for the run log.
std::string SignatureRefusal(const std::string& content, const std::string& signature,
                             const std::string& certificate);

// The DER bytes of a certificate given in DER or in PEM form; empty when the
// text is neither.
std::string DecodeCertificate(const std::string& text);

// The certificate's subject as a person reads it (its common name, or the first
// name it has); empty when it cannot be decoded.
std::wstring CertificateSubject(const std::string& certificate);
