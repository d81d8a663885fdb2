/*
 * Computes SHA-256 digests with the system's bcrypt.dll and compares them with expected
 * hexadecimal texts. A file goes from its path to an open handle and then in chunks through one
 * CSha256Hash, whose result becomes lower-case hex; bytes in memory take the same object but give
 * the raw digest. A CSha256Hash must report IsReady before data is added, and serves for one
 * digest. The output strings are written only on success.
 */
#include "engine/Sha256.h"

#include "platform/SystemLibrary.h"
#include "platform/UniqueHandle.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace {

constexpr size_t kDigestSize = 32;
constexpr size_t kChunkSize = 1 << 16;

// Loaded once and kept for the process: under Wine, loading the library costs
// more than hashing a small package.
HMODULE HashLibrary() {
    // Set on the first call. A load that fails is kept as well, so later calls do not try again.
    static const CLibraryHandle library(LoadSystemLibrary(L"bcrypt.dll"));
    return library.Get();
}

// The system's hash interface, bound at run time: the program imports no
// library outside the known system set statically.
class CSha256Hash {
public:
    // Each early return leaves m_hash null, which is what IsReady tests; a constructor that fails
    // part way still has its provider closed by the destructor.
    CSha256Hash() {
        if (!Bind())
            return;
        if (!BCRYPT_SUCCESS(m_open(&m_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return;
        if (!BCRYPT_SUCCESS(m_create(m_algorithm, &m_hash, nullptr, 0, nullptr, 0, 0)))
            m_hash = nullptr;
    }
    // The hash belongs to the provider, so it goes first. The null tests also guard the function
    // pointers: a handle can be set only after Bind has found all of them.
    ~CSha256Hash() {
        if (m_hash != nullptr)
            m_destroy(m_hash);
        if (m_algorithm != nullptr)
            m_close(m_algorithm, 0);
    }
    // A copy would destroy the same handles a second time.
    CSha256Hash(const CSha256Hash&) = delete;
    CSha256Hash& operator=(const CSha256Hash&) = delete;

    bool IsReady() const { return m_hash != nullptr; }
    bool Add(const unsigned char* data, size_t size) {
        return BCRYPT_SUCCESS(
            m_data(m_hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0));
    }
    // The hash is created without the reusable flag, so after this call it takes no more data.
    bool Finish(unsigned char (&digest)[kDigestSize]) {
        return BCRYPT_SUCCESS(m_finish(m_hash, digest, kDigestSize, 0));
    }

private:
    // One absent function is enough to fail, so no call is ever made through a null pointer.
    bool Bind() {
        const HMODULE library = HashLibrary();
        m_open = GetLibraryFunction<decltype(m_open)>(library, "BCryptOpenAlgorithmProvider");
        m_close = GetLibraryFunction<decltype(m_close)>(library, "BCryptCloseAlgorithmProvider");
        m_create = GetLibraryFunction<decltype(m_create)>(library, "BCryptCreateHash");
        m_data = GetLibraryFunction<decltype(m_data)>(library, "BCryptHashData");
        m_finish = GetLibraryFunction<decltype(m_finish)>(library, "BCryptFinishHash");
        m_destroy = GetLibraryFunction<decltype(m_destroy)>(library, "BCryptDestroyHash");
        return m_open && m_close && m_create && m_data && m_finish && m_destroy;
    }

    decltype(&BCryptOpenAlgorithmProvider) m_open = nullptr;
    decltype(&BCryptCloseAlgorithmProvider) m_close = nullptr;
    decltype(&BCryptCreateHash) m_create = nullptr;
    decltype(&BCryptHashData) m_data = nullptr;
    decltype(&BCryptFinishHash) m_finish = nullptr;
    decltype(&BCryptDestroyHash) m_destroy = nullptr;
    BCRYPT_ALG_HANDLE m_algorithm = nullptr;
    BCRYPT_HASH_HANDLE m_hash = nullptr;
};

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

wchar_t LowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c;
}

// The high half of a byte comes first: 0xA7 gives "a7".
std::string HexOf(const unsigned char (&digest)[kDigestSize]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

} // namespace

// Only ASCII digits and letters pass, so an empty text or one with blanks around the value is
// refused.
bool IsSha256Text(const std::wstring& text) {
    if (text.size() != 2 * kDigestSize)
        return false;
    for (const wchar_t c : text) {
        if (!IsHexDigit(c))
            return false;
    }
    return true;
}

bool FileSha256(const std::string& path, std::string* hex) {
    // Shared as the run-time library's own open shares a file it reads.
    const CHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return file && HandleSha256(file.Get(), hex);
}

bool HandleSha256(HANDLE file, std::string* hex) {
    CSha256Hash hash;
    LARGE_INTEGER start = {};
    // The caller may have read from the handle already; without the rewind only the rest of the
    // file would be hashed.
    if (!hash.IsReady() || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return false;
    std::vector<unsigned char> chunk(kChunkSize);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return false;
        if (got == 0)
            break;
        // Only the `got` bytes just read count, since the buffer may still hold older ones behind
        // them. A file of 70000 bytes is read as 65536, then 4464, then 0, which ends the loop.
        if (!hash.Add(chunk.data(), got))
            return false;
    }
    unsigned char digest[kDigestSize];
    if (!hash.Finish(digest))
        return false;
    *hex = HexOf(digest);
    return true;
}

bool BytesSha256(const std::string& bytes, std::string* digest) {
    CSha256Hash hash;
    unsigned char value[kDigestSize];
    if (!hash.IsReady() ||
        !hash.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ||
        !hash.Finish(value))
        return false;
    // The digest may contain zero bytes, so its length is given explicitly.
    digest->assign(reinterpret_cast<const char*>(value), kDigestSize);
    return true;
}

// The expected text is tested first: a malformed one fails without the file being read.
bool FileMatchesSha256(const std::string& path, const std::wstring& expected) {
    std::string actual;
    return IsSha256Text(expected) && FileSha256(path, &actual) &&
           Sha256TextMatches(actual, expected);
}

bool Sha256TextMatches(const std::string& hex, const std::wstring& expected) {
    if (!IsSha256Text(expected) || hex.size() != expected.size())
        return false;
    for (size_t i = 0; i < hex.size(); ++i) {
        // Only `expected` is lowered, because HexOf writes lower case; a `hex` with upper-case
        // letters would not match.
        if (static_cast<wchar_t>(hex[i]) != LowerAscii(expected[i]))
            return false;
    }
    return true;
}
