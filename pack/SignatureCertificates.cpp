#include "pack/SignatureCertificates.h"

#include "platform/SystemLibrary.h"

#include <windows.h>

#include <wincrypt.h>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The cryptography library, from the system folder as the updater loads it.
struct CryptFunctions {
    CryptFunctions() : library(LoadSystemLibrary(L"crypt32.dll")) {
        openToDecode = GetLibraryFunction<decltype(openToDecode)>(library, "CryptMsgOpenToDecode");
        update = GetLibraryFunction<decltype(update)>(library, "CryptMsgUpdate");
        getParam = GetLibraryFunction<decltype(getParam)>(library, "CryptMsgGetParam");
        close = GetLibraryFunction<decltype(close)>(library, "CryptMsgClose");
    }
    ~CryptFunctions() {
        if (library != nullptr)
            FreeLibrary(library);
    }
    CryptFunctions(const CryptFunctions&) = delete;
    CryptFunctions& operator=(const CryptFunctions&) = delete;

    bool Loaded() const { return openToDecode && update && getParam && close; }

    HMODULE library;
    decltype(&CryptMsgOpenToDecode) openToDecode = nullptr;
    decltype(&CryptMsgUpdate) update = nullptr;
    decltype(&CryptMsgGetParam) getParam = nullptr;
    decltype(&CryptMsgClose) close = nullptr;
};

std::string Param(const CryptFunctions& crypt, HCRYPTMSG message, DWORD type, DWORD index) {
    DWORD size = 0;
    if (!crypt.getParam(message, type, index, nullptr, &size) || size == 0)
        return {};
    std::string bytes(size, '\0');
    if (!crypt.getParam(message, type, index, &bytes[0], &size))
        return {};
    bytes.resize(size);
    return bytes;
}

} // namespace

std::vector<std::string> CertificatesInSignature(const std::string& signature) {
    const CryptFunctions crypt;
    if (!crypt.Loaded() || signature.empty())
        return {};
    const HCRYPTMSG message =
        crypt.openToDecode(kEncoding, CMSG_DETACHED_FLAG, 0, 0, nullptr, nullptr);
    if (message == nullptr)
        return {};
    std::vector<std::string> certificates;
    if (crypt.update(message, reinterpret_cast<const BYTE*>(signature.data()),
                     static_cast<DWORD>(signature.size()), TRUE)) {
        const std::string count = Param(crypt, message, CMSG_CERT_COUNT_PARAM, 0);
        const DWORD certificateCount =
            count.size() == sizeof(DWORD) ? *reinterpret_cast<const DWORD*>(count.data()) : 0;
        for (DWORD i = 0; i < certificateCount; ++i) {
            std::string certificate = Param(crypt, message, CMSG_CERT_PARAM, i);
            if (!certificate.empty())
                certificates.push_back(std::move(certificate));
        }
    }
    crypt.close(message);
    return certificates;
}
