/*
 * Makes the files of an update the way a publisher would: WithSerial and Sha256Of supply manifest
 * text, and PublishManifest writes it, has it signed and copies the results into place. Signing
 * happens in a work folder, so the destination gets nothing until a requested signature exists.
 */
#include "tests/signing/UpdateSigning.h"

#include "tests/signing/UnixSide.h"

#include "engine/Sha256.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

namespace signing_testing {

namespace {

using namespace testing_support;

// Signs `folder`\updatef.conf into updatef.conf.sig beside it.
bool SignInFolder(const std::string& folder, const std::string& signer) {
    // The script runs on the Unix side and needs Unix paths; outside Wine they are empty and
    // signing fails here.
    const std::string keys = UnixPath(ThisProgramFolder() + "signed\\keys\\");
    const std::string unixFolder = UnixPath(folder);
    if (keys.empty() || unixFolder.empty())
        return false;
    const std::string command =
        "/usr/bin/env STOWLARK_SIGN_CERT=" + Quoted(keys + signer + ".pem") +
        " STOWLARK_SIGN_KEY=" + Quoted(keys + signer + ".key") + " /bin/bash " +
        Quoted(keys + "sign-update.sh") + " " + Quoted(unixFolder);
    // The step writes the signature only when it succeeded.
    return StartUnixProgram(command) && WaitForFile(folder + "updatef.conf.sig", 60000);
}

} // namespace

std::string WithSerial(const std::string& manifest, const std::string& serial) {
    return "[update]\r\nserial=" + serial + "\r\n" + manifest;
}

std::string Sha256Of(const std::string& path) {
    std::string hex;
    return FileSha256(path, &hex) ? hex : std::string();
}

bool PublishManifest(const std::string& manifest, const std::string& signer,
                     const std::string& manifestPath) {
    const std::string work =
        ThisProgramFolder() + "signing-" + std::to_string(GetCurrentProcessId()) + "\\";
    // A signature left from an earlier run would end the wait in SignInFolder before the new one
    // is written.
    RemoveTree(work);
    bool made = MakeFolders(work) && WriteFile(work + "updatef.conf", manifest);
    // With no signer this is skipped, and a signature already beside manifestPath stays.
    if (made && !signer.empty())
        made = SignInFolder(work, signer) && CopyFileA((work + "updatef.conf.sig").c_str(),
                                                       (manifestPath + ".sig").c_str(), FALSE);
    made = made && CopyFileA((work + "updatef.conf").c_str(), manifestPath.c_str(), FALSE);
    RemoveTree(work);
    return made;
}

} // namespace signing_testing
