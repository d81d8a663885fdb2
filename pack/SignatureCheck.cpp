#include "pack/SignatureCheck.h"

#include "engine/Manifest.h"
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

// True when the program file's headers give it a certificate table: the
// program carries an Authenticode signature, valid or not.
bool CarriesSignature(const std::wstring& path) {
    CStdioFile file(_wfopen(path.c_str(), L"rb"));
    IMAGE_DOS_HEADER dos = {};
    if (!file || std::fread(&dos, sizeof(dos), 1, file.Get()) != 1 ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        std::fseek(file.Get(), dos.e_lfanew, SEEK_SET) != 0)
        return false;
    IMAGE_NT_HEADERS32 headers = {};
    if (std::fread(&headers, sizeof(headers), 1, file.Get()) != 1 ||
        headers.Signature != IMAGE_NT_SIGNATURE ||
        headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return false;
    return headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size != 0;
}

// 0 with the certificate (or none when no check is due), 1 when the installed
// updater is signed but its signature does not verify (it then refuses every
// update), 2 when the certificate cannot be had.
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
    if (certificate->empty() && CarriesSignature(updater)) {
        PrintProblem("a signed updater refuses the update: the installed updater's own "
                     "signature does not verify");
        return 1;
    }
    return 0;
}

} // namespace

int CheckUpdateSignature(const std::string& folder, const std::vector<PackageInfo>&,
                         const std::wstring& certificateFile, const std::wstring& installFolder) {
    std::string certificate;
    const int found = ExpectedSigner(certificateFile, installFolder, &certificate);
    if (found != 0 || certificate.empty())
        return found;
    SignedUpdateParts parts;
    parts.manifestPath = folder + "updatef.conf";
    // Judged as the updater judges it: everything from one read of the bytes.
    std::string bytes;
    const FileReadResult read = ReadFileBytes(parts.manifestPath, kManifestByteLimit, false, &bytes);
    if (read != FileReadResult::read) {
        PrintProblem("a signed updater refuses the update: " +
                     FileReadRefusal(read, "manifest", kManifestByteLimit));
        return 1;
    }
    const ManifestContent content = ParseManifest(bytes);
    parts.manifestBytes = &bytes;
    parts.manifestSerial = content.serial;
    parts.codePageMark = content.codePageMark;
    parts.machineCodePage = GetACP();
    parts.certificate = certificate;
    parts.packages = &content.packages;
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
