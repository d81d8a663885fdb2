/*
 * Reads a product's folders into a map from upper-cased path to entry, so that states before and
 * after a run can be compared. ReadTree enters each root itself, then Walk adds what lies below
 * it, folder by folder. What can't be opened or listed goes to the caller's list and the reading
 * goes on.
 */
#include "tests/generated/ProductTree.h"

#include "platform/AnsiText.h"
#include "platform/UniqueHandle.h"

namespace generated {

bool ReadWholeFile(const std::wstring& path, std::string* content) {
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    // Cleared only after the open succeeded: a failed open leaves the caller's text as it was.
    content->clear();
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        content->append(buffer, got);
    return true;
}

namespace {

// `folder` must end with a backslash, since the pattern and the entry paths are made by plain
// joining.
void Walk(const std::wstring& folder, Tree* tree, std::vector<std::string>* unread) {
    WIN32_FIND_DATAW found;
    CFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!find) {
        unread->push_back(WideToUtf8(folder));
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        // Following these two would walk the same folder again without end.
        if (name == L"." || name == L"..")
            continue;
        Node node;
        node.path = folder + name;
        node.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        node.attributes = found.dwFileAttributes;
        node.writeTime = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                         found.ftLastWriteTime.dwLowDateTime;
        if (!node.folder && !ReadWholeFile(node.path, &node.content))
            unread->push_back(WideToUtf8(node.path));
        // Both are copied out first, because the move below empties the node while the recursion
        // still needs them.
        const std::wstring path = node.path;
        const bool isFolder = node.folder;
        (*tree)[Key(path)] = std::move(node);
        if (isFolder)
            Walk(path + L"\\", tree, unread);
    } while (FindNextFileW(find.Get(), &found));
}

} // namespace

std::wstring Key(const std::wstring& path) {
    std::wstring key = path;
    // With or without its trailing backslash a folder gets one key: "C:\App\" and "c:\app" both
    // become "C:\APP".
    if (!key.empty() && key.back() == L'\\')
        key.pop_back();
    if (!key.empty())
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

Tree ReadTree(const std::vector<std::wstring>& roots, std::vector<std::string>* unread) {
    Tree tree;
    for (const std::wstring& root : roots) {
        // The root has its entry even when it can't be listed; Walk then reports it as unread.
        Node& node = tree[Key(root)];
        node.path = root.substr(0, root.size() - 1);
        node.folder = true;
        Walk(root, &tree, unread);
    }
    return tree;
}

std::wstring Roots::Of(Area area) const {
    switch (area) {
    case Area::Install:
        return install;
    case Area::Dictionary:
        return Dictionary();
    case Area::CommonData:
        return commonData;
    case Area::UserData:
        return userData;
    case Area::Update:
        return Update();
    }
    return install;
}

} // namespace generated
