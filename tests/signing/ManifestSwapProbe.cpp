// Admits the update in the per-user configuration folder for the product
// installed in its first argument as a signed updater admits it, except that
// right after the run has read the manifest it puts the second argument's file
// in the manifest's place and the third's in its signature's, as a writer
// racing the run could. Prints the run's events; exit code 0 when the update
// was refused, 1 when it was admitted, 100 for a wrong command line or a swap
// that could not be made.
#include "engine/UpdateJob.h"
#include "platform/AnsiText.h"
#include "trust/UpdateAdmission.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4)
        return 100;
    static const HWND noWindow = nullptr;
    // The folder comes without its final backslash, which would escape the
    // closing quote of the command line.
    UpdateJob job(noWindow, AnsiToWide(std::string(argv[1]) + "\\"));
    job.logEvent = [](const std::string& event) { std::printf("%s\n", event.c_str()); };
    if (!CopyFileA(argv[2], job.manifestPath.c_str(), FALSE) ||
        !CopyFileA(argv[3], ManifestSignaturePath(job.manifestPath).c_str(), FALSE))
        return 100;
    const bool admitted = AdmitUpdate(job);
    std::printf("%s with %d packages\n", admitted ? "admitted" : "refused", job.PackageCount());
    return admitted ? 1 : 0;
}
