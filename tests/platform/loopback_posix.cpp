/*
 * Builds a connected pair from a throwaway listener and gives tests small helpers to send, wait
 * and close on either end. Callers close both sockets of a pair themselves; CloseQuietly skips
 * negative descriptors, so it also takes a pair that could not be made.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "loopback.h"

namespace platform_test {

LoopbackPair MakeLoopbackPair() {
    LoopbackPair pair;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets bind pick a free port; getsockname writes it back for
    // connect to use.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) close(listener);
        return pair;
    }
    pair.connected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The listen queue completes the connection before accept4 runs, so one thread can make both
    // ends.
    if (pair.connected >= 0 &&
        connect(pair.connected, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        pair.accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (pair.accepted < 0) {
        CloseQuietly(pair.connected);
        return LoopbackPair{};
    }
    return pair;
}

bool SendText(SOCKET socket, const char* text) {
    auto length = static_cast<ssize_t>(std::strlen(text));
    return send(socket, text, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
}

void CloseQuietly(SOCKET socket) {
    if (socket >= 0) close(socket);
}

void CloseWithReset(SOCKET socket) {
    linger no_linger{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
    close(socket);
}

bool WaitReadable(SOCKET socket, int milliseconds) {
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, milliseconds) == 1;
}

}  // namespace platform_test
