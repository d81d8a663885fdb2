#include "tests/signing/UpdateSigning.h"

#include "engine/Sha256.h"
#include "platform/AnsiText.h"
#include "tests/support/Polling.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

namespace signing_testing {

namespace {

using namespace testing_support;

// The Unix form of a path of the prefix: the signing step runs on the Unix
// side, as the publisher's does.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr)
        return {};
    char* unix = toUnix(AnsiToWide(path).c_str());
    if (unix == nullptr)
        return {};
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Starts a Unix program from its command line; Wine hands it no exit code,
// so the caller looks at what it wrote. False when it could not be started.
bool StartUnixProgram(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// Signs `folder`\updatef.conf into updatef.conf.sig beside it.
bool SignInFolder(const std::string& folder, const std::string& signer) {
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
    RemoveTree(work);
    bool made = MakeFolders(work) && WriteFile(work + "updatef.conf", manifest);
    if (made && !signer.empty())
        made = SignInFolder(work, signer) && CopyFileA((work + "updatef.conf.sig").c_str(),
                                                       (manifestPath + ".sig").c_str(), FALSE);
    made = made && CopyFileA((work + "updatef.conf").c_str(), manifestPath.c_str(), FALSE);
    RemoveTree(work);
    return made;
}

} // namespace signing_testing
