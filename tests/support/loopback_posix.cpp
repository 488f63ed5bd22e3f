#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "loopback.h"

namespace loopback_testing {

void UseSockets() {}

SOCKET ListenOnLoopback(unsigned short& port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks bind for port 0, so the system picks a free one; getsockname must
    // come after bind to read that port back.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) close(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
}

SOCKET ConnectToLoopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int connected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connected >= 0 &&
        connect(connected, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connected);
        return INVALID_SOCKET;
    }
    // When socket() failed this is its -1, which callers compare with INVALID_SOCKET.
    return connected;
}

SOCKET AcceptOne(SOCKET listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SendText(SOCKET socket, const char* text) {
    auto length = static_cast<ssize_t>(std::strlen(text));
    // A partial send counts as failure. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of a SIGPIPE that would end the test program.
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
    // A closed or failed connection also ends the wait with true; a timeout gives 0 and an error
    // -1, both false.
    return poll(&entry, 1, milliseconds) == 1;
}

void SetNonBlocking(SOCKET socket, bool non_blocking) {
    int flags = fcntl(socket, F_GETFL);
    fcntl(socket, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

void ShutdownSend(SOCKET socket) {
    shutdown(socket, SHUT_WR);
}

bool SendWithEndTogether(SOCKET socket, const std::string& bytes) {
    // Corked, the bytes wait in the send queue; the end of the stream joins
    // the last queued segment and both leave in one.
    int on = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on) != 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t now = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send still falls through to the shutdown and the uncorking; the shortfall shows
        // in the result.
        if (now <= 0) break;
        sent += static_cast<size_t>(now);
    }
    // The end must be queued before the cork is released, or the last bytes could leave without
    // it.
    ShutdownSend(socket);
    int off = 0;
    setsockopt(socket, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    return sent == bytes.size();
}

bool CanSendWithEndTogether() {
    return true;
}

}  // namespace loopback_testing
