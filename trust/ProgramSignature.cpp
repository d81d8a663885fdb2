#include "trust/ProgramSignature.h"

#include "platform/AnsiText.h"
#include "platform/SystemLibrary.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

namespace {

// The trust library is not one that Windows always maps from its own folder, so
// it is loaded from there at run time, as the cabinet library is; it brings the
// cryptography library along from the same folder.
class CTrustLibrary {
public:
    static const CTrustLibrary& Instance() {
        static const CTrustLibrary library;
        return library;
    }

    CTrustLibrary(const CTrustLibrary&) = delete;
    CTrustLibrary& operator=(const CTrustLibrary&) = delete;

    bool IsLoaded() const { return verifyTrust != nullptr; }

    decltype(&WinVerifyTrust) verifyTrust = nullptr;
    decltype(&WTHelperProvDataFromStateData) providerData = nullptr;
    decltype(&WTHelperGetProvSignerFromChain) providerSigner = nullptr;

private:
    CTrustLibrary() : m_library(LoadSystemLibrary(L"wintrust.dll")) {
        const HMODULE library = m_library.Get();
        const auto verify =
            GetLibraryFunction<decltype(&WinVerifyTrust)>(library, "WinVerifyTrust");
        const auto data = GetLibraryFunction<decltype(&WTHelperProvDataFromStateData)>(
            library, "WTHelperProvDataFromStateData");
        const auto signer = GetLibraryFunction<decltype(&WTHelperGetProvSignerFromChain)>(
            library, "WTHelperGetProvSignerFromChain");
        if (!verify || !data || !signer)
            return;
        verifyTrust = verify;
        providerData = data;
        providerSigner = signer;
    }

    CLibraryHandle m_library;
};

// One verification of a file's embedded signature; its state, which holds the
// signer's certificate, is released when the object goes. No revocation check
// and no retrieval from the network: an update may run offline, and a check
// that waited on the network would hold the run.
class CSignatureVerification {
public:
    CSignatureVerification(const CTrustLibrary& library, const std::wstring& path, HANDLE file)
        : m_library(library) {
        m_file.cbStruct = sizeof(m_file);
        m_file.pcwszFilePath = path.c_str();
        m_file.hFile = file;
        m_data.cbStruct = sizeof(m_data);
        m_data.dwUIChoice = WTD_UI_NONE;
        m_data.fdwRevocationChecks = WTD_REVOKE_NONE;
        m_data.dwUnionChoice = WTD_CHOICE_FILE;
        m_data.pFile = &m_file;
        m_data.dwStateAction = WTD_STATEACTION_VERIFY;
        m_data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
        m_valid = m_library.verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action,
                                        &m_data) == ERROR_SUCCESS;
    }
    ~CSignatureVerification() {
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        m_library.verifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    CSignatureVerification(const CSignatureVerification&) = delete;
    CSignatureVerification& operator=(const CSignatureVerification&) = delete;

    // The encoded certificate of the signer whose signature was verified;
    // empty when the signature is missing or does not verify.
    std::string SignerCertificate() const {
        if (!m_valid)
            return {};
        CRYPT_PROVIDER_DATA* provider = m_library.providerData(m_data.hWVTStateData);
        if (provider == nullptr)
            return {};
        const CRYPT_PROVIDER_SGNR* signer = m_library.providerSigner(provider, 0, FALSE, 0);
        if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr)
            return {};
        const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
        if (certificate == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                           certificate->cbCertEncoded);
    }

private:
    const CTrustLibrary& m_library;
    GUID m_action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO m_file = {};
    WINTRUST_DATA m_data = {};
    bool m_valid = false;
};

std::wstring UpdaterPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

// The header of the running image is mapped with it: a certificate table
// there is the updater's Authenticode signature.
bool UpdaterCarriesSignature() {
    const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size != 0;
}

std::string VerifiedSignerCertificate(const std::wstring& path, HANDLE file) {
    const CTrustLibrary& library = CTrustLibrary::Instance();
    if (!library.IsLoaded())
        return {};
    return CSignatureVerification(library, path, file).SignerCertificate();
}

std::string UpdaterSignerCertificate() {
    if (!UpdaterCarriesSignature())
        return {};
    return VerifiedSignerCertificate(UpdaterPath(), nullptr);
}

CProgramSignatureCheck::CProgramSignatureCheck(const std::string& programFile, HANDLE file) {
    if (!UpdaterCarriesSignature()) {
        m_passed = true;
        return;
    }
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return;
    // A signed updater whose own signer cannot be established trusts nothing.
    const std::string updaterSigner = UpdaterSignerCertificate();
    if (updaterSigner.empty())
        return;
    m_passed = VerifiedSignerCertificate(AnsiToWide(programFile), file) == updaterSigner;
}
