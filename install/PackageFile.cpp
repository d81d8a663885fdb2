#include "install/PackageFile.h"

#include "engine/Sha256.h"

#include <utility>

CPackageFile::CPackageFile(std::string path) : m_path(std::move(path)) {
    m_file.Attach(CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file)
        m_openError = GetLastError();
}

unsigned long long CPackageFile::Size() const {
    LARGE_INTEGER size = {};
    if (!m_file || !GetFileSizeEx(m_file.Get(), &size))
        return 0;
    return static_cast<unsigned long long>(size.QuadPart);
}

bool CPackageFile::MatchesSha256(const std::wstring& expected) const {
    if (!m_file || !IsSha256Text(expected))
        return false;
    if (m_sha256.empty() && !HandleSha256(m_file.Get(), &m_sha256))
        return false;
    return Sha256TextMatches(m_sha256, expected);
}
