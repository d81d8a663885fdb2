/*
 * Reads a decimal serial digit by digit, writing the result only once the whole text has passed.
 */
#include "trust/UpdateSerial.h"

#include <limits>

bool ParseUpdateSerial(const std::string& text, long long* serial) {
    if (text.empty())
        return false;
    const long long limit = std::numeric_limits<long long>::max();
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Tested before multiplying, so nothing overflows: after 922337203685477580, digit 7 fits
        // and 8 is refused.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value == 0)
        return false;
    *serial = value;
    return true;
}
