// What the loopback helpers do alike on both platforms, over the
// per-platform socket calls of loopback_<platform>.cpp.
#include "loopback.h"

namespace loopback_testing {

LoopbackPair MakeLoopbackPair() {
    LoopbackPair pair;
    unsigned short port = 0;
    SOCKET listener = ListenOnLoopback(port);
    if (listener == INVALID_SOCKET) return pair;
    pair.connected = ConnectToLoopback(port);
    if (pair.connected != INVALID_SOCKET) pair.accepted = AcceptOne(listener);
    CloseQuietly(listener);
    if (pair.accepted == INVALID_SOCKET) {
        CloseQuietly(pair.connected);
        return LoopbackPair{};
    }
    return pair;
}

}  // namespace loopback_testing
