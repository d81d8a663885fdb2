#include "install/TemporaryJournal.h"

#include "install/CopyIntoPlace.h"
#include "platform/OwnFiles.h"
#include "platform/PathNames.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

// The paths recorded as created and not released, by the lines of the journal.
std::set<std::wstring> UnreleasedPaths(const std::string& journal,
                                       std::vector<std::string>* paths) {
    std::set<std::wstring> open;
    std::ifstream in(journal, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 2)
            continue;
        const std::string path = line.substr(1);
        if (line[0] == '+' && open.insert(PathKey(path)).second)
            paths->push_back(path);
        else if (line[0] == '-')
            open.erase(PathKey(path));
    }
    return open;
}

bool IsInsideAny(const std::string& path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return !folder.empty() && LiesInside(path, folder);
    });
}

} // namespace

CTemporaryJournal::~CTemporaryJournal() {
    Close();
}

void CTemporaryJournal::Close() {
    if (!IsOpen())
        return;
    m_file.Close();
    DeleteFileA(m_path.c_str());
}

int CTemporaryJournal::Open(const std::string& path, const std::vector<std::string>& folders) {
    m_file.Close();
    m_path = path;
    if (path.empty())
        return 0;
    int deleted = 0;
    std::vector<std::string> recorded;
    const std::set<std::wstring> unreleased = UnreleasedPaths(path, &recorded);
    for (const std::string& leftover : recorded) {
        if (unreleased.count(PathKey(leftover)) == 0 ||
            !IsTemporaryName(NameAfterFolder(leftover)) || !IsInsideAny(leftover, folders))
            continue;
        const DWORD attributes = GetFileAttributesA(leftover.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        if (DeleteOwnFile(leftover))
            ++deleted;
    }
    m_file.Attach(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return deleted;
}

void CTemporaryJournal::Created(const std::string& path) {
    Append("+" + path, true);
}

void CTemporaryJournal::Released(const std::string& path) {
    Append("-" + path, false);
}

void CTemporaryJournal::Append(const std::string& line, bool flush) {
    if (!IsOpen())
        return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (flush)
        FlushFileBuffers(m_file.Get());
}
