#include "pack/ManifestReadBack.h"

#include "engine/Manifest.h"
#include "pack/FileFacts.h"

bool ReadManifestPackages(const std::string& path, std::vector<PackageInfo>* packages) {
    // The reader creates a missing file: it must not appear in a folder that
    // support only inspects.
    if (SizeOfFile(path) < 0)
        return false;
    *packages = ReadManifestPackages(path);
    return true;
}
