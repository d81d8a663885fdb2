#include "pack/SignatureCheck.h"

#include "engine/ManifestSignature.h"
#include "engine/UpdateAdmission.h"
#include "install/ProgramSignature.h"
#include "pack/Console.h"
#include "pack/PlanFolders.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstdio>

namespace {

std::string ReadCertificateFile(const std::wstring& path) {
    CStdioFile file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        return {};
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.Get())) > 0)
        text.append(chunk, got);
    return DecodeCertificate(text);
}

// 0 with the certificate (or none when no check is due), 2 when it cannot be
// had.
int ExpectedSigner(const std::wstring& certificateFile, const std::wstring& installFolder,
                   std::string* certificate) {
    if (!certificateFile.empty()) {
        *certificate = ReadCertificateFile(certificateFile);
        if (!certificate->empty())
            return 0;
        PrintProblem("no certificate in " + WideToUtf8(certificateFile));
        return 2;
    }
    if (installFolder.empty())
        return 0;
    const std::wstring updater = installFolder + L"Stowlark.exe";
    *certificate = VerifiedSignerCertificate(updater, nullptr);
    return 0;
}

} // namespace

int CheckUpdateSignature(const std::string& folder, const std::vector<PackageInfo>& packages,
                         const std::wstring& certificateFile, const std::wstring& installFolder) {
    std::string certificate;
    const int found = ExpectedSigner(certificateFile, installFolder, &certificate);
    if (found != 0 || certificate.empty())
        return found;
    SignedUpdateParts parts;
    parts.manifestPath = folder + "updatef.conf";
    parts.certificate = certificate;
    parts.packages = &packages;
    const PlanFolders folders = NotionalFolders(folder);
    parts.folders = folders.product;
    parts.data = folders.data;
    long long serial = 0;
    const std::string refusal = SignedUpdateRefusal(parts, &serial);
    if (!refusal.empty()) {
        PrintProblem("a signed updater refuses the update: " + refusal);
        return 1;
    }
    PrintLine("signed by the updater's publisher, update serial " + std::to_string(serial) +
              " (applied only above the serial an updater last applied)");
    return 0;
}
