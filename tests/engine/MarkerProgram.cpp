// A program package for tests: leaves the file "<its own path>.ran" behind to
// show that it was started, then ends at once.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    std::string self(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, &self[0], static_cast<DWORD>(self.size()));
        if (length == 0)
            return 1;
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    FILE* marker = std::fopen((self + ".ran").c_str(), "wb");
    if (marker == nullptr)
        return 1;
    std::fclose(marker);
    return 0;
}
