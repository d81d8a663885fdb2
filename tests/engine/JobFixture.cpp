#include "tests/engine/JobFixture.h"

#include "platform/AnsiText.h"
#include "tests/support/TestFiles.h"

#include <shlobj.h>

namespace engine_testing {

MessageWindow::MessageWindow() {
    m_window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

MessageWindow::~MessageWindow() {
    if (m_window != nullptr)
        DestroyWindow(m_window);
}

std::vector<MessageWindow::Message> MessageWindow::Take() {
    std::vector<Message> messages;
    MSG msg;
    while (PeekMessageW(&msg, m_window, WM_USER, WM_APP - 1, PM_REMOVE))
        messages.push_back({msg.message, msg.wParam, msg.lParam});
    return messages;
}

std::vector<UINT> Ids(const std::vector<MessageWindow::Message>& messages) {
    std::vector<UINT> ids;
    for (const auto& message : messages)
        ids.push_back(message.id);
    return ids;
}

std::string UserDataFolder() {
    return testing_support::ProductDataFolder(false);
}

std::string CommonDataFolder() {
    return testing_support::ProductDataFolder(true);
}

std::string UserConfigFolder() {
    return UserDataFolder() + "config\\";
}

std::string ManifestPath() {
    return UserConfigFolder() + "updatef.conf";
}

void RemoveProductDataFolders() {
    testing_support::RemoveTree(testing_support::ApplicationDataFolder(false) + "\\corvessa");
    testing_support::RemoveTree(testing_support::ApplicationDataFolder(true) + "\\corvessa");
}

static void AddTree(const std::string& root, const std::string& relative, TreeSnapshot* tree) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((root + relative + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*tree)[relative + name + "\\"] = -1;
            AddTree(root, relative + name + "\\", tree);
        } else {
            (*tree)[relative + name] =
                (static_cast<int64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

TreeSnapshot Snapshot(const std::string& folder) {
    TreeSnapshot tree;
    AddTree(folder, "", &tree);
    return tree;
}

bool WaitForContent(const std::string& path, const std::string& content, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        if (testing_support::ReadFileOr(path) == content)
            return true;
        Sleep(20);
    }
    return testing_support::ReadFileOr(path) == content;
}

PackageInfo Package(int16_t type, const std::wstring& version, const std::wstring& path,
                    const std::wstring& name, int32_t size) {
    PackageInfo package;
    package.type = type;
    package.version = version;
    package.path = path;
    package.name = name;
    package.size = size;
    package.flag = 1;
    return package;
}

} // namespace engine_testing
