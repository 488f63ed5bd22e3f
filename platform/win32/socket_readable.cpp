// Whether a socket is readable right now: select with only this socket in
// the read set and a zero timeout, so it never waits.
#include "win32_extras.h"

int SocketReadableNow(SOCKET socket) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval no_wait{0, 0};
    // The first argument is ignored by WinSock.
    return select(0, &readable, nullptr, nullptr, &no_wait);
}
