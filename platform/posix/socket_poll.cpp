// Whether a socket is readable right now. poll instead of select: select
// cannot take a descriptor at or above FD_SETSIZE, and a busy host has them.
#include <poll.h>

#include <cerrno>

#include "posix_winapi.h"
#include "win32_errors.h"

WINPLAT_API int SocketReadableNow(SOCKET socket) {
    // poll passes over negative descriptors silently; select rejects them.
    if (socket < 0) {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLIN;
    // A zero timeout never waits, but a signal can still interrupt it; an
    // interrupted poll says nothing about the peer, so ask again for as long
    // as signals keep coming.
    int ready = -1;
    do {
        ready = poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    if (ready == 0) return 0;
    // Not a descriptor at all: select would fail the same way.
    if ((entry.revents & POLLNVAL) != 0) {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    // A hang-up or an error is readable, as select reports it: the read
    // that follows (FIONREAD 0) tells that the peer has closed.
    return (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
}
