/*
 * Answers questions about files and folders from their bytes and attributes, and deletes folder
 * trees. The tests on program images share PeHeaderOffset, which also leaves the stream where its
 * callers read on. RemoveFolderTree and RemoveEntries call each other to go down a tree, and hand
 * links to RemoveLink so that the walk does not enter them. The removal reports no errors: what
 * cannot be deleted stays.
 */
#include "pack/FileFacts.h"

#include "platform/UniqueHandle.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// `content` is left alone when the file cannot be opened, but after a read error it holds the part
// read so far. Binary mode keeps line ends and every other byte as they are.
bool ReadWholeFile(const std::string& path, std::string* content) {
    CStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    content->clear();
    std::vector<char> chunk(1 << 16);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.Get())) > 0)
        content->append(chunk.data(), got);
    return std::ferror(file.Get()) == 0;
}

// Compares in steps of 64 KiB without asking for the sizes first. A file that cannot be opened or
// read equals nothing; two empty files are equal.
bool SameFileBytes(const std::string& a, const std::string& b) {
    CStdioFile first(std::fopen(a.c_str(), "rb"));
    CStdioFile second(std::fopen(b.c_str(), "rb"));
    if (!first || !second)
        return false;
    std::vector<char> left(1 << 16);
    std::vector<char> right(1 << 16);
    for (;;) {
        const size_t got = std::fread(left.data(), 1, left.size(), first.Get());
        // Different lengths show up as different counts: with 70000 and 65536 bytes the first
        // round matches, and the second reads 4464 against 0. Only `got` bytes are compared, since
        // the rest of the buffers is left from the round before.
        if (std::fread(right.data(), 1, right.size(), second.Get()) != got ||
            std::memcmp(left.data(), right.data(), got) != 0)
            return false;
        // A short read means the end or an error, and only the end of both files counts as equal.
        if (got < left.size())
            return std::ferror(first.Get()) == 0 && std::ferror(second.Get()) == 0;
    }
}

bool CanReadFile(const std::string& path) {
    // Sharing is for reading only, so the open also fails while another handle has the file open
    // for writing.
    const CHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsValid();
}

long long SizeOfFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    // The size comes in two halves of 32 bits: high 1 and low 0 make 4294967296. The high half is
    // widened before the shift, which would otherwise lose it.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

// The offset of the image's "PE" signature; 0 when it is no program image.
long PeHeaderOffset(std::FILE* file) {
    unsigned char dosHeader[64] = {};
    if (std::fread(dosHeader, 1, sizeof(dosHeader), file) != sizeof(dosHeader) ||
        dosHeader[0] != 'M' || dosHeader[1] != 'Z')
        return 0;
    // The last four bytes of the 64-byte DOS header hold the offset, lowest byte first: 0x80 0 0 0
    // gives 128.
    const long peOffset = static_cast<long>(dosHeader[60] | (dosHeader[61] << 8) |
                                            (dosHeader[62] << 16) | (dosHeader[63] << 24));
    char signature[4] = {};
    if (peOffset <= 0 || std::fseek(file, peOffset, SEEK_SET) != 0 ||
        std::fread(signature, 1, 4, file) != 4 || std::memcmp(signature, "PE\0\0", 4) != 0)
        return 0;
    // The stream now stands just behind the signature, at the file header. IsLibraryImage and
    // CarriesSignature read that header next without seeking.
    return peOffset;
}

} // namespace

bool IsWindowsProgram(const std::string& path) {
    CStdioFile file(std::fopen(path.c_str(), "rb"));
    return file && PeHeaderOffset(file.Get()) != 0;
}

bool IsLibraryImage(const std::string& path) {
    CStdioFile file(std::fopen(path.c_str(), "rb"));
    IMAGE_FILE_HEADER header = {};
    // The order matters: PeHeaderOffset has to place the stream before the header is read.
    return file && PeHeaderOffset(file.Get()) != 0 &&
           std::fread(&header, sizeof(header), 1, file.Get()) == 1 &&
           (header.Characteristics & IMAGE_FILE_DLL) != 0;
}

bool IsCabinetFile(const std::string& path) {
    CStdioFile file(std::fopen(path.c_str(), "rb"));
    unsigned char header[36] = {};
    if (!file || std::fread(header, 1, sizeof(header), file.Get()) != sizeof(header))
        return false;
    const unsigned char reserved[4] = {};
    // Bytes 24 and 25 are the format's version, minor before major, so this accepts 1.3 only. The
    // whole 36-byte fixed header must be there.
    return std::memcmp(header, "MSCF", 4) == 0 && std::memcmp(header + 4, reserved, 4) == 0 &&
           header[24] == 3 && header[25] == 1;
}

// Tells whether the image has an entry for an embedded signature; the signature itself is not
// verified here.
bool CarriesSignature(const std::string& path) {
    CStdioFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    const long peOffset = PeHeaderOffset(file.Get());
    IMAGE_FILE_HEADER header = {};
    if (peOffset == 0 || std::fread(&header, sizeof(header), 1, file.Get()) != 1)
        return false;
    // The optional header's magic tells where its data directories lie.
    WORD magic = 0;
    if (std::fread(&magic, sizeof(magic), 1, file.Get()) != 1)
        return false;
    const long directories = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                 ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                 : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    // The 4 is the length of the "PE" signature. For a 64-bit image with its header at 128 this
    // gives 128 + 4 + 20 + 112 + 4 * 8 = 296.
    const long entry =
        peOffset + 4 + static_cast<long>(sizeof(header)) + directories +
        IMAGE_DIRECTORY_ENTRY_SECURITY * static_cast<long>(sizeof(IMAGE_DATA_DIRECTORY));
    IMAGE_DATA_DIRECTORY security = {};
    const long needed = directories + (IMAGE_DIRECTORY_ENTRY_SECURITY + 1) *
                                          static_cast<long>(sizeof(IMAGE_DATA_DIRECTORY));
    // An optional header shorter than `needed` ends before this entry, and the bytes at `entry`
    // would belong to something else. In the 64-bit case `needed` is 112 + 5 * 8 = 152.
    return header.SizeOfOptionalHeader >= needed && std::fseek(file.Get(), entry, SEEK_SET) == 0 &&
           std::fread(&security, sizeof(security), 1, file.Get()) == 1 && security.Size != 0;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

bool IsLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A folder link goes as a link: what it points to may be anyone's. It is
// deleted through a handle to the link itself; a system that opens what the
// link points to instead (Wine does) keeps the link, since a removal by its
// name would take the folder it points to when that is empty.
void RemoveLink(const std::string& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT asks for the link instead of its target, and without
    // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
    const CHandle link(
        CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    // Asks the opened handle itself, which shows whether the link or its target was opened.
    if (!link || !GetFileInformationByHandle(link.Get(), &information) ||
        !IsLink(information.dwFileAttributes))
        return;
    // This only marks the link for deletion; it disappears when the handle is closed.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(link.Get(), FileDispositionInfo, &disposition, sizeof(disposition));
}

void RemoveEntries(const std::string& folder) {
    WIN32_FIND_DATAA found = {};
    CFindHandle find(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!find)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "\\" + name;
        // Links to files go this way too, since RemoveFolderTree tells links from folders before
        // it touches them.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            0) {
            RemoveFolderTree(path);
            continue;
        }
        // DeleteFile refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    } while (FindNextFileA(find.Get(), &found));
}

} // namespace

void RemoveFolderTree(const std::string& path) {
    // RemoveEntries adds its own backslash, so "C:\work\" becomes "C:\work" here.
    const std::string folder =
        !path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Attributes and removal by name would reach through a link.
    if (IsLink(attributes))
        return RemoveLink(folder);
    SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveEntries(folder);
    // Takes only an empty folder, hence after RemoveEntries; an entry that could not be deleted
    // keeps its folder too.
    RemoveDirectoryA(folder.c_str());
}
