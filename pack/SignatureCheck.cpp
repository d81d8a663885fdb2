/*
 * Settles which certificate an update must be signed with, then puts the update's manifest through
 * the updater's own admission check against it. ExpectedSigner runs first and fills a
 * ProgramSigner; CheckUpdateSignature reads that signer and takes one of three paths: no check
 * due, a certificate that is due but empty, or the full check. Both report problems to the console
 * as they find them and return a code, while the verdict text goes back through a pointer.
 */
#include "pack/SignatureCheck.h"

#include "engine/ContractNames.h"
#include "engine/Manifest.h"
#include "pack/Console.h"
#include "pack/FileFacts.h"
#include "pack/PlanFolders.h"
#include "pack/SignatureCertificates.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "trust/ManifestSignature.h"
#include "trust/ProgramSignature.h"
#include "trust/UpdateAdmission.h"

#include <windows.h>

#include <cstdio>

namespace {

// Binary mode matters: text mode would translate line ends and stop at a Ctrl+Z byte, which
// damages a DER certificate. A file that does not open gives the empty string, which
// ExpectedSigner takes as no certificate.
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
    // The magic is tested before e_lfanew is used, since in another kind of file that field is
    // arbitrary bytes. It is a signed offset, so zero and negative values are turned away before
    // the seek.
    if (!file || std::fread(&dos, sizeof(dos), 1, file.Get()) != 1 ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        std::fseek(file.Get(), dos.e_lfanew, SEEK_SET) != 0)
        return false;
    // Signature and Magic lie at the same offsets in 32-bit and 64-bit headers, but the data
    // directories do not. Magic must therefore be confirmed as the 32-bit kind before the
    // directory entry below is read.
    IMAGE_NT_HEADERS32 headers = {};
    if (std::fread(&headers, sizeof(headers), 1, file.Get()) != 1 ||
        headers.Signature != IMAGE_NT_SIGNATURE ||
        headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return false;
    return headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size != 0;
}

// Whether the signature beside a manifest is one over its bytes by any of the
// certificates that it carries itself: a signature that is not was made for
// other bytes (the manifest changed after signing) or is damaged. Who signed
// it is left to a check against a certificate.
std::string UncheckedSignatureVerdict(const std::string& manifest, const std::string& path) {
    std::string content;
    std::string signature;
    if (!ReadWholeFile(manifest, &content) || !ReadWholeFile(path, &signature))
        return "not checked";
    // This text survives only when the loop has no certificate to try. Otherwise it holds the
    // refusal for the last one tried: with two that fail, the second one's reason is reported.
    std::string refusal = "it carries no certificate";
    for (const std::string& certificate : CertificatesInSignature(signature)) {
        refusal = SignatureRefusal(content, signature, certificate);
        if (refusal.empty()) {
            PrintProblem("warning: " + AnsiToUtf8(path) +
                         " is a signature over this manifest, not checked against a "
                         "certificate: give --certificate FILE or --install DIR to check it as "
                         "a signed updater will");
            // A match still counts as "not checked", because the certificate came out of the
            // signature itself and proves only that the bytes belong together.
            return "not checked";
        }
    }
    PrintProblem("warning: " + AnsiToUtf8(path) + " is no signature over this manifest (" +
                 refusal + "): made for other bytes or damaged, so a signed updater refuses " +
                 "the update; sign the manifest again");
    return "stale: " + refusal;
}

} // namespace

// A certificate file takes precedence: when one is given, the installed updater is not looked at.
// The returns for "none due" leave the signer untouched, so the caller must pass a freshly
// constructed one.
int ExpectedSigner(const std::wstring& certificateFile, const std::wstring& installFolder,
                   ProgramSigner* signer) {
    if (!certificateFile.empty()) {
        // Set before the file is known to hold a certificate, so that on failure the signer reads
        // as due with an empty certificate, which later checks refuse, and not as unsigned.
        signer->due = true;
        signer->certificate = ReadCertificateFile(certificateFile);
        signer->source = "the certificate \"" + WideToUtf8(certificateFile) + "\"";
        if (!signer->certificate.empty())
            return 0;
        PrintProblem("no certificate in " + WideToUtf8(certificateFile));
        return 2;
    }
    if (installFolder.empty())
        return 0;
    const std::wstring updater = installFolder + L"Stowlark.exe";
    // Keeps an unsigned updater apart from one whose signature is broken: the first leaves `due`
    // false, the second sets it with an empty certificate. A missing updater file counts as
    // unsigned here.
    if (!CarriesSignature(updater))
        return 0;
    signer->due = true;
    signer->certificate = VerifiedSignerCertificate(updater, nullptr);
    signer->source = "the installed updater \"" + WideToUtf8(updater) + "\"";
    if (!signer->certificate.empty())
        return 0;
    PrintProblem("a signed updater refuses the update: the installed updater's own "
                 "signature does not verify");
    return 1;
}

int CheckUpdateSignature(const std::string& folder, const std::vector<PackageInfo>&,
                         const ProgramSigner& signer, bool programsPass, const SerialBound& bound,
                         std::string* verdict) {
    *verdict = "none";
    if (!signer.due) {
        // An unsigned updater passes a signature over; a stale one beside the
        // manifest says that the manifest changed after it was signed.
        const std::string signature = ManifestSignaturePath(folder + kManifestNameAnsi);
        if (GetFileAttributesA(signature.c_str()) != INVALID_FILE_ATTRIBUTES)
            *verdict = UncheckedSignatureVerdict(folder + kManifestNameAnsi, signature);
        // Even a "stale" verdict returns 0, since no check is due; only the warning and the
        // verdict text tell of it.
        return 0;
    }
    // Nothing is printed on this path because ExpectedSigner has already reported the problem when
    // it left the certificate empty.
    if (signer.certificate.empty()) {
        *verdict = "refused: the installed updater's own signature does not verify";
        return 1;
    }
    SignedUpdateParts parts;
    parts.manifestPath = folder + kManifestNameAnsi;
    // Judged as the updater judges it: everything from one read of the bytes.
    std::string bytes;
    const FileReadResult read =
        ReadFileBytes(parts.manifestPath, kManifestByteLimit, false, &bytes);
    if (read != FileReadResult::read) {
        const std::string refusal = FileReadRefusal(read, "manifest", kManifestByteLimit);
        *verdict = "refused: " + refusal;
        PrintProblem("a signed updater refuses the update: " + refusal);
        return 1;
    }
    // The packages judged are those parsed from these bytes; the caller's list is an unnamed
    // parameter and plays no part.
    const ManifestContent content = ParseManifest(bytes);
    // `parts` keeps pointers to `bytes` and to `content.packages`, so both locals must stay alive
    // and unchanged until SignedUpdateRefusal returns.
    parts.manifestBytes = &bytes;
    parts.manifestSerial = content.serial;
    parts.codePageMark = content.codePageMark;
    parts.machineCodePage = GetACP();
    parts.certificate = signer.certificate;
    parts.packages = &content.packages;
    const PlanFolders folders = NotionalFolders(folder);
    parts.folders = folders.product;
    parts.data = folders.data;
    parts.manifestDigest = ManifestDigestOf(bytes);
    parts.serialBound = bound;
    long long serial = 0;
    const std::string refusal = SignedUpdateRefusal(parts, &serial);
    if (!refusal.empty()) {
        *verdict = "refused: " + refusal;
        PrintProblem("a signed updater refuses the update: " + refusal);
        return 1;
    }
    *verdict = "verified";
    // With serial 12 and 9 applied before, this reads "update serial 12 (above 9, the serial
    // applied here last)"; a bound of 0 selects the general wording.
    const std::string applied =
        "update serial " + std::to_string(serial) +
        (bound.applied != 0
             ? " (above " + std::to_string(bound.applied) + ", the serial applied here last)"
             : " (applied only above the serial an updater last applied)");
    // `programsPass` changes only the printed line: the verdict stays "verified" and the result 0
    // either way.
    if (programsPass)
        PrintLine("signed by the updater's publisher: the manifest, every cabinet's checksum "
                  "and every program package; " +
                  applied);
    else
        PrintLine("the manifest and every cabinet's checksum are the updater's publisher's, "
                  "but a program package is not signed with its certificate (above); " +
                  applied);
    return 0;
}
