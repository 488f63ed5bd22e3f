#include "loopback.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

#include "socket_limits.h"

namespace connection_testing {

namespace {

constexpr int kReceiveTimeoutSeconds = 20;

#ifdef _WIN32
// The test program's own use of WinSock, apart from the module's.
struct WinsockUse {
    WinsockUse() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUse() { WSACleanup(); }
};
void StartWinsock() {
    static WinsockUse use;
}
#else
void StartWinsock() {}
#endif

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
}

void Socket::Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

Connection ConnectedPair() {
    StartWinsock();
    Socket listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (!listener.valid() ||
        bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 1) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    Connection pair;
    pair.client = Socket(socket(AF_INET, SOCK_STREAM, 0));
    if (!pair.client.valid() ||
        connect(pair.client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1");
    pair.server = Socket(accept(listener.get(), nullptr, nullptr));
    if (!pair.server.valid()) throw std::runtime_error("cannot accept on 127.0.0.1");
    testing_support::LimitSocketWaits(pair.server.get(), SO_RCVTIMEO, kReceiveTimeoutSeconds);
    testing_support::LimitSocketWaits(pair.client.get(), SO_RCVTIMEO, kReceiveTimeoutSeconds);
    return pair;
}

bool WaitReadable(SOCKET socket, int max_milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval limit{max_milliseconds / 1000, (max_milliseconds % 1000) * 1000};
    return select(static_cast<int>(socket) + 1, &readable, nullptr, nullptr, &limit) == 1;
}

bool SendAll(SOCKET socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        int now = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (now <= 0) return false;
        sent += static_cast<size_t>(now);
    }
    return true;
}

std::string ReceiveUpTo(SOCKET socket, size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        char buffer[4096];
        size_t want = std::min(sizeof buffer, count - bytes.size());
        int now = recv(socket, buffer, static_cast<int>(want), 0);
        if (now <= 0) break;
        bytes.append(buffer, static_cast<size_t>(now));
    }
    return bytes;
}

void SetNonBlocking(SOCKET socket, bool non_blocking) {
#ifdef _WIN32
    u_long mode = non_blocking ? 1 : 0;
    ioctlsocket(socket, FIONBIO, &mode);
#else
    int flags = fcntl(socket, F_GETFL);
    fcntl(socket, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
#endif
}

void ShutdownSend(SOCKET socket) {
#ifdef _WIN32
    shutdown(socket, SD_SEND);
#else
    shutdown(socket, SHUT_WR);
#endif
}

void ResetAndClose(Socket& socket) {
    linger abort_at_once{};
    abort_at_once.l_onoff = 1;
    abort_at_once.l_linger = 0;
    setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_at_once),
               sizeof abort_at_once);
    socket.Close();
}

bool SendWithEndTogether(SOCKET socket, const std::string& bytes) {
#ifdef TCP_CORK
    // Corked, the bytes wait in the send queue; the end of the stream joins
    // the last queued segment and both leave in one.
    int on = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on) != 0) return false;
    bool sent = SendAll(socket, bytes);
    ShutdownSend(socket);
    int off = 0;
    setsockopt(socket, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    return sent;
#else
    (void)socket;
    (void)bytes;
    return false;
#endif
}

bool CanSendWithEndTogether() {
#ifdef TCP_CORK
    return true;
#else
    return false;
#endif
}

}  // namespace connection_testing
