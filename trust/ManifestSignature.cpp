/*
 * Decides whether a detached signature by one given certificate covers some content, and decodes
 * certificates for that and for display. The calls go through function pointers fetched once at
 * run time into a shared table, and each entry point tests that table before using it. A check
 * opens the certificate, decodes the message, then tests signer, signature and digest in turn,
 * stopping at the first failure. Refusals travel as text, so an empty string means acceptance,
 * while the certificate functions return empty on failure.
 */
#include "trust/ManifestSignature.h"

#include "engine/Sha256.h"
#include "platform/SystemLibrary.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
const char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";
const char kMessageDigestOid[] = "1.2.840.113549.1.9.4";

// The cryptography library is loaded from the system folder, as every library
// outside the known set is (see platform/SystemLibrary.h).
class CCryptLibrary {
public:
    static const CCryptLibrary& Instance() {
        static const CCryptLibrary library;
        return library;
    }

    CCryptLibrary(const CCryptLibrary&) = delete;
    CCryptLibrary& operator=(const CCryptLibrary&) = delete;

    // One missing function counts as no library at all, so code past this test may call each
    // pointer without a null check.
    bool IsLoaded() const {
        return openToDecode && update && getParam && control && close && createCertificate &&
               freeCertificate && stringToBinary && getNameString;
    }

    decltype(&CryptMsgOpenToDecode) openToDecode = nullptr;
    decltype(&CryptMsgUpdate) update = nullptr;
    decltype(&CryptMsgGetParam) getParam = nullptr;
    decltype(&CryptMsgControl) control = nullptr;
    decltype(&CryptMsgClose) close = nullptr;
    decltype(&CertCreateCertificateContext) createCertificate = nullptr;
    decltype(&CertFreeCertificateContext) freeCertificate = nullptr;
    decltype(&CryptStringToBinaryA) stringToBinary = nullptr;
    decltype(&CertGetNameStringW) getNameString = nullptr;

private:
    CCryptLibrary() : m_library(LoadSystemLibrary(L"crypt32.dll")) {
        const HMODULE library = m_library.Get();
        openToDecode = Function<decltype(openToDecode)>(library, "CryptMsgOpenToDecode");
        update = Function<decltype(update)>(library, "CryptMsgUpdate");
        getParam = Function<decltype(getParam)>(library, "CryptMsgGetParam");
        control = Function<decltype(control)>(library, "CryptMsgControl");
        close = Function<decltype(close)>(library, "CryptMsgClose");
        createCertificate =
            Function<decltype(createCertificate)>(library, "CertCreateCertificateContext");
        freeCertificate =
            Function<decltype(freeCertificate)>(library, "CertFreeCertificateContext");
        stringToBinary = Function<decltype(stringToBinary)>(library, "CryptStringToBinaryA");
        getNameString = Function<decltype(getNameString)>(library, "CertGetNameStringW");
    }

    template <typename F> static F Function(HMODULE library, const char* name) {
        return GetLibraryFunction<F>(library, name);
    }

    // The pointers above lead into this module, so it is held in the same object as they are.
    CLibraryHandle m_library;
};

const BYTE* Bytes(const std::string& text) {
    return reinterpret_cast<const BYTE*>(text.data());
}

// The length is compared first, which bounds the memcmp; two empty blobs are equal without their
// pointers being read.
bool SameBlob(const CRYPT_INTEGER_BLOB& a, const CRYPT_INTEGER_BLOB& b) {
    return a.cbData == b.cbData &&
           (a.cbData == 0 || std::memcmp(a.pbData, b.pbData, a.cbData) == 0);
}

// One decoded message and one certificate, released together.
class CSignedMessage {
public:
    explicit CSignedMessage(const CCryptLibrary& crypt) : m_crypt(crypt) {}
    // Either handle may still be null, since Check can return before it has opened both.
    ~CSignedMessage() {
        if (m_message != nullptr)
            m_crypt.close(m_message);
        if (m_certificate != nullptr)
            m_crypt.freeCertificate(m_certificate);
    }
    CSignedMessage(const CSignedMessage&) = delete;
    CSignedMessage& operator=(const CSignedMessage&) = delete;

    // Call once per object: the handles are stored without releasing earlier ones. The order
    // matters, as each step relies on the ones before it: the signer count on a decoded message,
    // and the digest comparison on attributes whose signature has already verified.
    std::string Check(const std::string& content, const std::string& signature,
                      const std::string& certificate) {
        m_certificate = m_crypt.createCertificate(kEncoding, Bytes(certificate),
                                                  static_cast<DWORD>(certificate.size()));
        if (m_certificate == nullptr)
            return "the updater's certificate cannot be read";
        if (!Decode(content, signature))
            return "the signature cannot be read";
        // The later steps read signer 0 only, so a second signer would go unexamined.
        if (SignerCount() != 1)
            return "the signature does not have exactly one signer";
        if (!SignedByCertificate())
            return "signed by another certificate";
        // The public key comes from the caller's certificate, not from one that the message may
        // carry along.
        if (!m_crypt.control(m_message, 0, CMSG_CTRL_VERIFY_SIGNATURE, m_certificate->pCertInfo))
            return "the signature does not verify";
        return DigestRefusal(content);
    }

private:
    // A detached message takes two rounds of updates: first the encoded signature, then the
    // content it is to be checked against. Both pass TRUE because each is handed over whole, in a
    // single piece.
    bool Decode(const std::string& content, const std::string& signature) {
        m_message = m_crypt.openToDecode(kEncoding, CMSG_DETACHED_FLAG, 0, 0, nullptr, nullptr);
        return m_message != nullptr &&
               m_crypt.update(m_message, Bytes(signature), static_cast<DWORD>(signature.size()),
                              TRUE) &&
               m_crypt.update(m_message, Bytes(content), static_cast<DWORD>(content.size()), TRUE);
    }

    // The parameter's bytes; empty when the message has none.
    std::vector<BYTE> Parameter(DWORD type) const {
        // The first call, without a buffer, only asks for the size; the second fills a buffer of
        // that size.
        DWORD size = 0;
        if (!m_crypt.getParam(m_message, type, 0, nullptr, &size) || size == 0)
            return {};
        std::vector<BYTE> value(size);
        if (!m_crypt.getParam(m_message, type, 0, value.data(), &size))
            return {};
        // The second call may report fewer bytes than the first. Shrinking does not move the
        // buffer, which matters because the structures read from it hold pointers into that same
        // buffer.
        value.resize(size);
        return value;
    }

    DWORD SignerCount() const {
        DWORD count = 0;
        DWORD size = sizeof(count);
        // A failed query gives 0, which Check refuses like any other count but 1.
        if (!m_crypt.getParam(m_message, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size))
            return 0;
        return count;
    }

    // Issuer and serial number together identify a certificate, so both must match. The signer's
    // blobs point into `value`, which therefore has to outlive the comparison.
    bool SignedByCertificate() const {
        const std::vector<BYTE> value = Parameter(CMSG_SIGNER_CERT_INFO_PARAM);
        if (value.empty())
            return false;
        const auto* signer = reinterpret_cast<const CERT_INFO*>(value.data());
        const CERT_INFO* own = m_certificate->pCertInfo;
        return SameBlob(signer->Issuer, own->Issuer) &&
               SameBlob(signer->SerialNumber, own->SerialNumber);
    }

    // The signature covers the signed attributes; only the "messageDigest"
    // among them ties it to the content.
    std::string DigestRefusal(const std::string& content) const {
        const std::vector<BYTE> value = Parameter(CMSG_SIGNER_INFO_PARAM);
        if (value.empty())
            return "the signature cannot be read";
        const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(value.data());
        // The digest below is computed with SHA-256, so a message made with another algorithm
        // could not be compared with it.
        if (signer->HashAlgorithm.pszObjId == nullptr ||
            std::strcmp(signer->HashAlgorithm.pszObjId, kSha256Oid) != 0)
            return "the signature's digest is not SHA-256";
        std::string digest;
        if (!BytesSha256(content, &digest))
            return "the manifest's digest cannot be computed";
        // The first messageDigest attribute decides, whichever way it goes; a message without
        // signed attributes falls through to the refusal after the loop.
        for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
            const CRYPT_ATTRIBUTE& attribute = signer->AuthAttrs.rgAttr[i];
            if (attribute.pszObjId == nullptr ||
                std::strcmp(attribute.pszObjId, kMessageDigestOid) != 0)
                continue;
            // One value: an OCTET STRING of the 32 digest bytes.
            if (attribute.cValue != 1)
                return "the signature's message digest is malformed";
            const CRYPT_ATTR_BLOB& blob = attribute.rgValue[0];
            // For a 32-byte digest the blob is 34 bytes: tag 0x04, length 0x20, then the digest.
            // The size is tested first, so the reads of the two header bytes and the memcmp stay
            // inside the blob.
            if (blob.cbData != 2 + digest.size() || blob.pbData[0] != 0x04 ||
                blob.pbData[1] != 0x20)
                return "the signature's message digest is malformed";
            if (std::memcmp(blob.pbData + 2, digest.data(), digest.size()) != 0)
                return "the signature is not over this manifest";
            return {};
        }
        return "the signature carries no message digest";
    }

    const CCryptLibrary& m_crypt;
    HCRYPTMSG m_message = nullptr;
    PCCERT_CONTEXT m_certificate = nullptr;
};

} // namespace

std::string SignatureRefusal(const std::string& content, const std::string& signature,
                             const std::string& certificate) {
    const CCryptLibrary& crypt = CCryptLibrary::Instance();
    if (!crypt.IsLoaded())
        return "the system's cryptography library cannot be loaded";
    if (signature.empty())
        return "no signature";
    // The temporary releases its message and certificate once the refusal text has been returned.
    return CSignedMessage(crypt).Check(content, signature, certificate);
}

namespace {

// Turns PEM text into DER, measuring first and decoding second; the flag requires the header and
// footer lines.
std::string Base64Body(const CCryptLibrary& crypt, const std::string& text) {
    DWORD size = 0;
    if (!crypt.stringToBinary(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::string der(size, '\0');
    if (!crypt.stringToBinary(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(&der[0]), &size,
                              nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

} // namespace

std::string DecodeCertificate(const std::string& text) {
    const CCryptLibrary& crypt = CCryptLibrary::Instance();
    if (!crypt.IsLoaded() || text.empty())
        return {};
    // The header must be the very first characters: PEM text with anything before it is tried as
    // DER. If the PEM decoding fails, `der` is empty and yields no certificate below.
    const std::string der = text.compare(0, 10, "-----BEGIN") == 0 ? Base64Body(crypt, text) : text;
    // Only what decodes as a certificate is one.
    PCCERT_CONTEXT certificate =
        crypt.createCertificate(kEncoding, Bytes(der), static_cast<DWORD>(der.size()));
    if (certificate == nullptr)
        return {};
    // The context served only as a test; the caller gets the bytes.
    crypt.freeCertificate(certificate);
    return der;
}

std::wstring CertificateSubject(const std::string& certificate) {
    const CCryptLibrary& crypt = CCryptLibrary::Instance();
    if (!crypt.IsLoaded() || certificate.empty())
        return {};
    PCCERT_CONTEXT context = crypt.createCertificate(kEncoding, Bytes(certificate),
                                                     static_cast<DWORD>(certificate.size()));
    if (context == nullptr)
        return {};
    std::wstring name(256, L'\0');
    const DWORD written = crypt.getNameString(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                              &name[0], static_cast<DWORD>(name.size()));
    crypt.freeCertificate(context);
    // The count includes the terminating null: an 11-character name reports 12 and is cut to 11. A
    // certificate without a name reports 1 and gives an empty string. The buffer keeps at most 255
    // characters.
    name.resize(written > 0 ? written - 1 : 0);
    return name;
}
