/*
 * Gives the engine tests a real message queue to receive what a job posts, and the paths of the
 * data folders that the job works on. The paths build on one another, from data folder to
 * configuration folder to manifest, and asking for them creates nothing here.
 */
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
    // The range leaves system messages in the queue, and PM_REMOVE makes a second call return just
    // what came since. The call must come from the thread that created the window.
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
    // Removes the folder above the product's own, with whatever else it holds.
    testing_support::RemoveTree(testing_support::ApplicationDataFolder(false) + "\\corvessa");
    testing_support::RemoveTree(testing_support::ApplicationDataFolder(true) + "\\corvessa");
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
