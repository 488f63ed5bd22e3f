#include "close_test.h"

bool ClosedByClient(SOCKET socket) {
    // Zero timeout: a handshake thread must never wait here.
    const int readable = SocketReadableNow(socket);
    if (readable == SOCKET_ERROR) return true;
    if (readable == 0) return false;
    // Readable: either the client's first data is waiting, or its end is
    // closed and a read would return nothing.
    u_long waiting = 0;
    if (ioctlsocket(socket, FIONREAD, &waiting) == SOCKET_ERROR) return true;
    return waiting == 0;
}
