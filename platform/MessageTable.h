#pragma once

#include <windows.h>

#include <cstddef>

// One entry of a window class's message table: the message and the member that
// handles it. Every handler has the same shape, so one table type serves a class.
template <typename Window> struct MessageHandler {
    UINT message;
    LRESULT (Window::*handler)(WPARAM wParam, LPARAM lParam);
};

// Calls the handler that `table` lists for `message` and stores its result;
// false when the table lists none, so the caller can try its base class's table.
template <typename Window, std::size_t Count>
bool DispatchMessageTable(Window& window, const MessageHandler<Window> (&table)[Count],
                          UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const MessageHandler<Window>& entry : table) {
        if (entry.message == message) {
            *result = (window.*entry.handler)(wParam, lParam);
            return true;
        }
    }
    return false;
}
