/*
 * The three file waits hand WaitUntil a condition that looks at the disk afresh on each pass, all
 * on the calling thread.
 */
#include "tests/support/Polling.h"

#include "tests/support/TestFiles.h"

namespace testing_support {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD stepMs) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 0x20,
        // so 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return condition();
        Sleep(stepMs);
    }
    return true;
}

bool WaitForFile(const std::string& path, DWORD timeoutMs) {
    return WaitUntil([&] { return FileExists(path); }, timeoutMs);
}

bool WaitForContent(const std::string& path, const std::string& content, DWORD timeoutMs) {
    return WaitUntil([&] { return ReadFileOr(path) == content; }, timeoutMs);
}

bool WaitForContentWith(const std::string& path, const std::string& part, DWORD timeoutMs) {
    return WaitUntil(
        [&] {
            std::string content;
            // A file that cannot be opened fails the condition, even for an empty part.
            return ReadFile(path, &content) && content.find(part) != std::string::npos;
        },
        timeoutMs);
}

} // namespace testing_support
