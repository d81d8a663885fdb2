#pragma once

#include <string>

// The update serial: a number that the publisher raises with every update it
// signs. A signed updater applies an update only when its serial is higher
// than the highest one it has applied, so that an old update, replayed from a
// mirror, is refused. The highest serial is kept in "stowlark.state" (section
// "update", key "serial") in the per-user configuration folder.

// True when `text` is a decimal from 1 to 9223372036854775807 (digits only),
// stored in *serial.
bool ParseUpdateSerial(const std::string& text, long long* serial);

// The highest serial applied so far; 0 when none is recorded (or the record
// cannot be read).
long long RecordedUpdateSerial();

// Records `serial` as applied, durably, unless a higher one is recorded
// already; false when the record cannot be saved.
bool RecordUpdateSerial(long long serial);
