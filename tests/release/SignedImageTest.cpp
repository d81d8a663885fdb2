// Signing changes a program only where Authenticode has to: the header's
// checksum, the certificate table's entry among the data directories, and the
// table appended to the file. Every other byte, all that the signature's digest
// covers, stays the reproducible build's own, so a signed release can be checked
// against a rebuild. The signed copies are the set-up test's, made with the
// signing script that releases use.
#include "tests/hardening/PeImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wintrust.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

struct ByteRange {
    size_t offset;
    size_t size;
    bool Holds(size_t at) const { return at >= offset && at < offset + size; }
};

size_t OffsetIn(const std::string& bytes, const void* field) {
    return static_cast<size_t>(static_cast<const char*>(field) - bytes.data());
}

// The header fields that a signature rewrites.
std::vector<ByteRange> SignatureFields(const std::string& bytes, const PeImage& image) {
    const IMAGE_OPTIONAL_HEADER32& optional = image.Headers().OptionalHeader;
    return {{OffsetIn(bytes, &optional.CheckSum), sizeof(optional.CheckSum)},
            {OffsetIn(bytes, &optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY]),
             sizeof(IMAGE_DATA_DIRECTORY)}};
}

// Where the two images differ within the unsigned one's length, outside the
// fields a signature rewrites; at most a few, enough to show the fault.
std::vector<size_t> UnexpectedDifferences(const std::string& unsignedBytes,
                                          const std::string& signedBytes,
                                          const std::vector<ByteRange>& fields) {
    std::vector<size_t> differences;
    for (size_t at = 0; at < unsignedBytes.size() && differences.size() < 8; ++at) {
        if (unsignedBytes[at] == signedBytes[at])
            continue;
        bool allowed = false;
        for (const ByteRange& field : fields)
            allowed = allowed || field.Holds(at);
        if (!allowed)
            differences.push_back(at);
    }
    return differences;
}

void ExpectOnlyTheSignatureAdded(const std::string& name) {
    SCOPED_TRACE(name);
    std::string unsignedBytes;
    std::string signedBytes;
    ASSERT_TRUE(ReadFile(ThisProgramFolder() + name, &unsignedBytes));
    ASSERT_TRUE(ReadFile(ThisProgramFolder() + "signed\\publisher\\" + name, &signedBytes));
    const PeImage unsignedImage(unsignedBytes);
    const PeImage signedImage(signedBytes);
    ASSERT_TRUE(unsignedImage.IsValid());
    ASSERT_TRUE(signedImage.IsValid());
    const IMAGE_DATA_DIRECTORY& unsignedTable =
        unsignedImage.Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    EXPECT_EQ(0u, unsignedTable.VirtualAddress + unsignedTable.Size) << "signed before signing";

    // The table (whose "address" is a file offset) follows the unsigned bytes,
    // after the zeros that align it to eight bytes, and ends the file.
    const IMAGE_DATA_DIRECTORY& table =
        signedImage.Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    const size_t start = table.VirtualAddress;
    ASSERT_GE(start, unsignedBytes.size());
    EXPECT_LT(start - unsignedBytes.size(), 8u);
    EXPECT_EQ(0u, start % 8);
    EXPECT_EQ(std::string(start - unsignedBytes.size(), '\0'),
              signedBytes.substr(unsignedBytes.size(), start - unsignedBytes.size()));
    EXPECT_EQ(signedBytes.size(), start + table.Size);
    ASSERT_GE(table.Size, sizeof(WIN_CERTIFICATE));
    WIN_CERTIFICATE certificate;
    std::memcpy(&certificate, signedBytes.data() + start, sizeof(certificate));
    EXPECT_EQ(WIN_CERT_TYPE_PKCS_SIGNED_DATA, certificate.wCertificateType);
    EXPECT_LE(certificate.dwLength, table.Size);

    EXPECT_EQ(std::vector<size_t>{},
              UnexpectedDifferences(unsignedBytes, signedBytes,
                                    SignatureFields(signedBytes, signedImage)))
        << "offsets where the signed image differs from the unsigned one";
}

// Every program that the set-up test signed, the release programs among them.
TEST(SignedImage, DiffersFromTheUnsignedBuildOnlyByTheSignature) {
    const std::vector<std::string> names = ListFolder(ThisProgramFolder() + "signed\\publisher");
    ASSERT_NE(names.end(), std::find(names.begin(), names.end(), "Stowlark.exe"));
    for (const std::string& name : names)
        ExpectOnlyTheSignatureAdded(name);
}

} // namespace
