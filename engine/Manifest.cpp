#include "engine/Manifest.h"

#include "engine/Sha256.h"
#include "engine/UpdateJob.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"
#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"
#include "trust/UpdateSerial.h"

#include <windows.h>

#include <algorithm>
#include <new>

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

} // namespace

FileReadResult ReadFileBytes(const std::string& path, unsigned long long limit, bool create,
                             std::string* bytes) {
    bytes->clear();
    // Writers are kept out while the bytes are read, so they are one version of
    // the file; the run then never opens it again but to delete it.
    const CHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? FileReadResult::missing
                   : FileReadResult::unreadable;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0)
        return FileReadResult::unreadable;
    if (static_cast<unsigned long long>(size.QuadPart) > limit)
        return FileReadResult::tooLarge;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes->size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1 << 20));
        if (!::ReadFile(file.Get(), &(*bytes)[done], want, &got, nullptr))
            return FileReadResult::unreadable;
        if (got == 0)
            break;
        done += got;
    }
    bytes->resize(done);
    return FileReadResult::read;
}

std::string FileReadRefusal(FileReadResult result, const char* what, unsigned long long limit) {
    switch (result) {
    case FileReadResult::read:
        return {};
    case FileReadResult::missing:
        return std::string("no ") + what;
    case FileReadResult::tooLarge:
        return std::string("the ") + what + " is larger than the " + std::to_string(limit) +
               " bytes this updater reads";
    case FileReadResult::unreadable:
        break;
    }
    return std::string("the ") + what + " cannot be read";
}

std::string ManifestDigestOf(const std::string& bytes) {
    std::string digest;
    if (!BytesSha256(bytes, &digest))
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : digest) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

ManifestContent ParseManifest(const std::string& bytes) {
    ox_inifile file(nullptr, false);
    file.load_bytes(bytes);
    ox_ini_configure manifest(&file);
    ManifestContent content;
    content.packages = PackagesOf(manifest);
    content.codePageMark = UpdateValue(manifest, "/codepage");
    if (!ParseUpdateSerial(UpdateValue(manifest, "/serial"), &content.serial))
        content.serial = 0;
    return content;
}

void ReadManifest(const std::string& path, UpdateJob& job) {
    const FileReadResult result = ReadFileBytes(path, kManifestByteLimit, true, &job.manifestBytes);
    job.manifestRefusal = FileReadRefusal(result, "manifest", kManifestByteLimit);
    if (!job.manifestRefusal.empty()) {
        job.manifestBytes.clear();
        return;
    }
    // A manifest near the limit may still not fit in memory once parsed: that
    // update is refused as one too large, never kept for a next start that
    // would fail the same way.
    try {
        ManifestContent content = ParseManifest(job.manifestBytes);
        job.packages.insert(job.packages.end(), content.packages.begin(), content.packages.end());
        job.manifestCodePageMark = std::move(content.codePageMark);
        job.manifestSerial = content.serial;
    } catch (const std::bad_alloc&) {
        job.packages.clear();
        job.manifestRefusal = "the manifest does not fit in memory";
    }
    // No bytes, no update to name: an empty or missing manifest is no update
    // that a record or a journal could mean.
    if (!job.manifestBytes.empty())
        job.manifestDigest = ManifestDigestOf(job.manifestBytes);
}

std::vector<PackageInfo> ReadManifestPackages(const std::string& path) {
    std::string bytes;
    if (ReadFileBytes(path, kManifestByteLimit, false, &bytes) != FileReadResult::read)
        return {};
    return ParseManifest(bytes).packages;
}

bool HoldsNonAscii(const std::string& bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

unsigned ParseCodePageMark(const std::string& mark) {
    if (mark.empty() || mark.size() > 5)
        return 0;
    unsigned value = 0;
    for (const char c : mark) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535 ? value : 0;
}

std::string CodePageMarkWarning(const std::string& mark, unsigned ansiCodePage) {
    if (mark.empty())
        return {};
    const std::string reading = ", its texts are read in code page " + std::to_string(ansiCodePage);
    const unsigned codePage = ParseCodePageMark(mark);
    if (codePage == 0)
        return "warning: the manifest's code page mark \"" + AnsiToUtf8(mark) +
               "\" names no code page" + reading;
    if (codePage == ansiCodePage)
        return {};
    return "warning: the manifest is made for code page " + std::to_string(codePage) + reading;
}
