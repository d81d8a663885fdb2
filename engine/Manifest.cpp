/*
 * Turns an INI manifest into package records and reads the code page mark and the serial from its
 * "update" section. Each public reader opens the file for itself and looks values up by
 * "section/key" strings. PackagesOf builds the records for both ReadManifest, which appends them
 * to a job, and ReadManifestPackages, which returns them. A "version" value separates the two
 * kinds of section: with one a section is a package, and only without one can "update" supply the
 * mark and the serial.
 */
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

// The key brings its own slash: section "update" and key "/serial" ask for "update/serial".
std::string Value(ox_ini_configure& manifest, const std::string& section, const char* key) {
    return manifest.get((section + key).c_str());
}

std::wstring Text(ox_ini_configure& manifest, const std::string& section, const char* key) {
    return AnsiToWide(Value(manifest, section, key));
}

// The standard text-to-integer conversion, saturated at the signed 32-bit range
// whatever the width of long.
int32_t Decimal(ox_ini_configure& manifest, const std::string& section, const char* key) {
    // strtoll skips leading blanks and stops at the first character that is no digit: "12abc"
    // gives 12, and an empty or missing value gives 0.
    const long long value = std::strtoll(Value(manifest, section, key).c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Cuts instead of saturating, so large values wrap: 65539 becomes 3, 40000 becomes -25536, and
// Decimal's upper limit 2147483647 becomes -1.
int16_t Low16Bits(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

} // namespace

namespace {

std::vector<PackageInfo> PackagesOf(ox_ini_configure& manifest) {
    std::vector<PackageInfo> packages;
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

// A key of the "update" section; empty when the section is a package's.
std::string UpdateValue(ox_ini_configure& manifest, const char* key) {
    if (!Value(manifest, "update", "/version").empty())
        return {};
    return Value(manifest, "update", key);
}

// The code page that a mark names: 1 to 65535 in decimal digits alone; 0 for
// any other text.
unsigned ParseCodePage(const std::string& mark) {
    // Five digits at most keep the sum below 100000, so the loop cannot overflow.
    if (mark.empty() || mark.size() > 5)
        return 0;
    unsigned value = 0;
    for (const char c : mark) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Five digits can still exceed the range: "65001" passes, "65536" gives 0. A mark of zeros
    // alone gives 0 as well.
    return value <= 65535 ? value : 0;
}

} // namespace

void ReadManifest(const std::string& path, UpdateJob& job) {
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    std::vector<PackageInfo> packages = PackagesOf(manifest);
    job.packages.insert(job.packages.end(), packages.begin(), packages.end());
    // The mark is replaced where the packages are appended: after a second manifest is read into
    // the same job, only that one's mark is left.
    job.manifestCodePageMark = UpdateValue(manifest, "/codepage");
}

std::vector<PackageInfo> ReadManifestPackages(const std::string& path) {
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    return PackagesOf(manifest);
}

// With 1252 as the program's code page, mark "1252" gives no text, "1251" the last warning and
// "utf8" the one that quotes the mark.
std::string CodePageMarkWarning(const std::string& mark, unsigned ansiCodePage) {
    if (mark.empty())
        return {};
    const std::string reading = ", its texts are read in code page " + std::to_string(ansiCodePage);
    const unsigned codePage = ParseCodePage(mark);
    if (codePage == 0)
        return "warning: the manifest's code page mark \"" + AnsiToUtf8(mark) +
               "\" names no code page" + reading;
    if (codePage == ansiCodePage)
        return {};
    return "warning: the manifest is made for code page " + std::to_string(codePage) + reading;
}

long long ReadManifestSerial(const std::string& path) {
    ox_inifile file(path.c_str(), true);
    ox_ini_configure manifest(&file);
    long long serial = 0;
    // The result decides, not what the parser may have left in `serial`: a refused text gives 0.
    if (!ParseUpdateSerial(UpdateValue(manifest, "/serial"), &serial))
        return 0;
    return serial;
}
