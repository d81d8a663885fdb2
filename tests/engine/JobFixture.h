#pragma once

#include "engine/UpdateJob.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine_testing {

// A message-only window on the test thread that receives the package messages
// that a job posts; Take() collects what has arrived.
class MessageWindow {
public:
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    struct Message {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message& other) const {
            return id == other.id && wParam == other.wParam && lParam == other.lParam;
        }
    };
    std::vector<Message> Take();
    const HWND& Handle() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// The message ids only, in order.
std::vector<UINT> Ids(const std::vector<MessageWindow::Message>& messages);

// The real configuration and data folders of the prefix, in ANSI form with a
// trailing backslash.
std::string UserConfigFolder();
std::string UserDataFolder();
std::string CommonDataFolder();
std::string ManifestPath();
void RemoveProductDataFolders();

// A package record as the manifest reader makes it.
PackageInfo Package(int16_t type, const std::wstring& version, const std::wstring& path,
                    const std::wstring& name, int32_t size);

} // namespace engine_testing
