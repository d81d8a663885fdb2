#pragma once

#include <string>

// The update serial: a number that the publisher raises with every update it
// signs. A signed updater applies an update only when its serial is higher
// than every one recorded as applied or pending (see UpdateState.h), so that
// an old update, replayed from a mirror, is refused.

// True when `text` is a decimal from 1 to 9223372036854775807 (digits only),
// stored in *serial.
bool ParseUpdateSerial(const std::string& text, long long* serial);
