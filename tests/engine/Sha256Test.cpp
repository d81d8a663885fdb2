// The package checksum, computed through the system's hash interface.
#include "engine/Sha256.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Each case writes its content to the same f.bin before hashing, so the helper must replace what
// the case before left there. The contents grow from 0 to 3 to 1000000 bytes.
TEST(Sha256, KnownDigests) {
    TempFolder folder{"sha"};
    struct Case {
        std::string content;
        const char* digest;
    };
    // The one-million-"a" vector spans many read chunks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // A failure is named by its digest, because the content may be empty or a million letters
        // long.
        SCOPED_TRACE(c.digest);
        ASSERT_TRUE(WriteFile(folder / "f.bin", c.content));
        std::string hex;
        ASSERT_TRUE(FileSha256(folder / "f.bin", &hex));
        EXPECT_EQ(c.digest, hex);
    }
}

TEST(Sha256, MissingFileHasNoDigest) {
    TempFolder folder{"sha"};
    std::string hex = "unchanged";
    EXPECT_FALSE(FileSha256(folder / "missing.bin", &hex));
    // The value asked for is the digest of empty content. A missing file that was hashed as if it
    // were empty would match here, so false shows that the two are told apart.
    EXPECT_FALSE(
        FileMatchesSha256(folder / "missing.bin",
                          L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Sha256, MatchTakesEitherCaseAndRefusesMalformedValues) {
    TempFolder folder{"sha"};
    ASSERT_TRUE(WriteFile(folder / "f.bin", "abc"));
    const std::wstring lower = L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::wstring upper = L"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    EXPECT_TRUE(FileMatchesSha256(folder / "f.bin", lower));
    EXPECT_TRUE(FileMatchesSha256(folder / "f.bin", upper));
    // Each value breaks one rule: the last digit differs, 63 digits, 65 digits, a leading space, a
    // letter past f, nothing at all. The space and the g keep the length at 64, so a check of the
    // length alone would let them through.
    const std::wstring refused[] = {
        L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae", // other digest
        lower.substr(0, 63),
        lower + L"0",
        L" " + lower.substr(1),
        lower.substr(0, 63) + L"g",
        L"",
    };
    for (const std::wstring& value : refused) {
        // The loop variable is a reference into the array, so subtracting the array's start gives
        // the index. A copy would make this number meaningless.
        SCOPED_TRACE(testing::Message() << "value #" << (&value - refused));
        EXPECT_FALSE(FileMatchesSha256(folder / "f.bin", value));
    }
    // IsSha256Text judges only the form of the text and needs no file.
    EXPECT_TRUE(IsSha256Text(upper));
    EXPECT_FALSE(IsSha256Text(lower.substr(0, 63) + L"g"));
}

} // namespace
