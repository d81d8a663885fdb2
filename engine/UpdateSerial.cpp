/*
 * Keeps the highest applied update serial as decimal text in an INI file of the configuration
 * folder. RecordUpdateSerial reads the stored number first, so a lower serial does not replace it
 * and an equal one costs no write. Text that ParseUpdateSerial rejects counts as 0, just like a
 * missing file.
 */
#include "engine/UpdateSerial.h"

#include "engine/ConfigFolders.h"
#include "ini/ox_ini_configure.h"
#include "ini/ox_inifile.h"

#include <windows.h>

#include <limits>

namespace {

const char kSerialKey[] = "update/serial";

std::string StatePath() {
    return GetConfigFilePathAnsi(L"stowlark.state", false);
}

} // namespace

bool ParseUpdateSerial(const std::string& text, long long* serial) {
    if (text.empty())
        return false;
    const long long limit = std::numeric_limits<long long>::max();
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined: after 922337203685477580
        // the digit 7 passes, as (limit - 7) / 10 is that same number, while 8 gives one less and
        // is refused.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value == 0)
        return false;
    *serial = value;
    return true;
}

long long RecordedUpdateSerial() {
    const std::string path = StatePath();
    // Opening the INI file creates it: a mere look leaves nothing behind.
    if (path.empty() || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 0;
    ox_inifile file(path.c_str(), true);
    ox_ini_configure state(&file);
    long long serial = 0;
    return ParseUpdateSerial(state.get(kSerialKey), &serial) ? serial : 0;
}

bool RecordUpdateSerial(long long serial) {
    if (serial <= RecordedUpdateSerial())
        return true;
    const std::string path = StatePath();
    if (path.empty())
        return false;
    ox_inifile file(path.c_str(), true);
    // A record cut short by a kill would forget every serial applied.
    file.set_durable(true);
    ox_ini_configure state(&file);
    state.set(kSerialKey, std::to_string(serial).c_str());
    return file.save();
}
