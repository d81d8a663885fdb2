#include "trust/UpdateState.h"

// Alone in its file, so that a program can be linked with a floor of its own.
long long UpdateSerialFloor() {
    return STOWLARK_UPDATE_SERIAL_FLOOR;
}
