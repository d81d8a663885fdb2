// Linked into a copy of the updater in place of the engine's own floor: the
// updater of a release made at serial 500.
#include "trust/UpdateState.h"

long long UpdateSerialFloor() {
    return 500;
}
