#include "engine/Manifest.h"

#include "engine/UpdateJob.h"
#include "engine/UpdateSerial.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "platform/AnsiText.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

std::string Value(ox_ini_configure& manifest, const std::string& section, const char* key) {
    return manifest.get((section + key).c_str());
}

std::wstring Text(ox_ini_configure& manifest, const std::string& section, const char* key) {
    return AnsiToWide(Value(manifest, section, key));
}

// The standard text-to-integer conversion, saturated at the signed 32-bit range
// whatever the width of long.
int32_t Decimal(ox_ini_configure& manifest, const std::string& section, const char* key) {
    const long long value = std::strtoll(Value(manifest, section, key).c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int16_t Low16Bits(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

} // namespace

void ReadManifest(const std::string& path, UpdateJob& job) {
    std::vector<PackageInfo> packages = ReadManifestPackages(path);
    job.packages.insert(job.packages.end(), packages.begin(), packages.end());
}

std::vector<PackageInfo> ReadManifestPackages(const std::string& path) {
    std::vector<PackageInfo> packages;
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    std::vector<std::string> sections;
    manifest.get_sections(sections);
    for (const std::string& section : sections) {
        if (Value(manifest, section, "/version").empty())
            continue;
        PackageInfo package;
        package.name = Text(manifest, section, "/name");
        package.version = Text(manifest, section, "/version");
        package.path = Text(manifest, section, "/path");
        package.desc = Text(manifest, section, "/desc");
        package.type = Low16Bits(Decimal(manifest, section, "/type"));
        package.size = Decimal(manifest, section, "/size");
        package.sha256 = Text(manifest, section, "/sha256");
        package.flag = 1;
        package.section = section;
        packages.push_back(package);
    }
    return packages;
}

long long ReadManifestSerial(const std::string& path) {
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    long long serial = 0;
    if (!Value(manifest, "update", "/version").empty() ||
        !ParseUpdateSerial(Value(manifest, "update", "/serial"), &serial))
        return 0;
    return serial;
}
