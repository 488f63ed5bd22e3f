/*
 * Makes and drives the same loopback connections through WinSock. WinSock has to be started before
 * a socket call can succeed, which UseSockets does for the test program. After that,
 * ListenOnLoopback gives the port for ConnectToLoopback, and AcceptOne takes the waiting
 * connection from the listener.
 */
#include <cstring>

#include "loopback.h"

namespace loopback_testing {

namespace {

// WinSock counts start-ups per process, so this one keeps it running even when the module under
// test cleans up its own.
struct WinsockUse {
    WinsockUse() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUse() { WSACleanup(); }
};

}  // namespace

void UseSockets() {
    // Built on the first call only and destroyed at program exit, so repeated calls add no further
    // start-up.
    static WinsockUse use;
}

SOCKET ListenOnLoopback(unsigned short& port) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Also reached when socket() itself failed; CloseQuietly skips INVALID_SOCKET.
        CloseQuietly(listener);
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
    SOCKET connected = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connected != INVALID_SOCKET &&
        connect(connected, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(connected);
        return INVALID_SOCKET;
    }
    return connected;
}

SOCKET AcceptOne(SOCKET listener) {
    return accept(listener, nullptr, nullptr);
}

bool SendText(SOCKET socket, const char* text) {
    int length = static_cast<int>(std::strlen(text));
    return send(socket, text, length, 0) == length;
}

void CloseQuietly(SOCKET socket) {
    // SOCKET is unsigned here, so a test for a negative value would never catch the invalid one.
    if (socket != INVALID_SOCKET) closesocket(socket);
}

void CloseWithReset(SOCKET socket) {
    linger no_linger{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&no_linger),
               sizeof no_linger);
    closesocket(socket);
}

bool WaitReadable(SOCKET socket, int milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    // Seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // WinSock ignores the first argument; a timeout returns 0 and so gives false.
    return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

void SetNonBlocking(SOCKET socket, bool non_blocking) {
    u_long mode = non_blocking ? 1 : 0;
    ioctlsocket(socket, FIONBIO, &mode);
}

void ShutdownSend(SOCKET socket) {
    shutdown(socket, SD_SEND);
}

// WinSock cannot hold a segment back.
bool SendWithEndTogether(SOCKET, const std::string&) {
    // Nothing is sent and the stream stays open.
    return false;
}

bool CanSendWithEndTogether() {
    return false;
}

}  // namespace loopback_testing
