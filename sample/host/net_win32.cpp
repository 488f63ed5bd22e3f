// WinSock.
#include <ws2tcpip.h>

#include "net.h"

namespace net {

bool Startup() {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void Cleanup() {
    WSACleanup();
}

SOCKET ListenLoopback(int port, int& bound_port) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return kNoSocket;
    // Another program must not be able to bind the same port beside us.
    BOOL yes = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return kNoSocket;
    }
    // Several threads wait on the listener and each connection wakes them
    // all: accept must not block the ones that find it taken already (none
    // would look at its stop request again).
    u_long non_blocking = 1;
    ioctlsocket(listener, FIONBIO, &non_blocking);
    bound_port = ntohs(address.sin_port);
    return listener;
}

Accepted AcceptWithin(SOCKET listener, int timeout_ms, SOCKET& client) {
    client = kNoSocket;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return Accepted::kNone;
    SOCKET accepted = accept(listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        int error = WSAGetLastError();
        return error == WSAEMFILE || error == WSAENOBUFS ? Accepted::kExhausted : Accepted::kNone;
    }
    // Taken over from the listener: the connection's calls block.
    u_long blocking = 0;
    ioctlsocket(accepted, FIONBIO, &blocking);
    SetNoDelay(accepted);
    // WinSock does not promise that an accepted socket takes over the
    // listener's timeouts: copied here, as net.h says they hold.
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        DWORD wait_ms = 0;
        int length = sizeof wait_ms;
        if (getsockopt(listener, SOL_SOCKET, option, reinterpret_cast<char*>(&wait_ms), &length) ==
                0 &&
            wait_ms != 0)
            setsockopt(accepted, SOL_SOCKET, option, reinterpret_cast<const char*>(&wait_ms),
                       sizeof wait_ms);
    }
    client = accepted;
    return Accepted::kSocket;
}

Accepted AcceptNext(SOCKET listener, SOCKET& client) {
    // WinSock wakes no waiting accept when the listener is shut down: a
    // short wait lets the caller look at its stop request.
    return AcceptWithin(listener, 200, client);
}

void StopListening(SOCKET /*listener*/) {}

bool HoldSpareDescriptor() {
    return false;
}

void ReleaseSpareDescriptor() {}

bool DescriptorLeft() {
    return true;
}

SOCKET ConnectTo(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "address lookup failed (" + std::to_string(rc) + ")";
        return kNoSocket;
    }
    SOCKET connected = INVALID_SOCKET;
    for (addrinfo* each = found; each != nullptr && connected == INVALID_SOCKET;
         each = each->ai_next) {
        connected = socket(each->ai_family, each->ai_socktype, each->ai_protocol);
        if (connected != INVALID_SOCKET &&
            connect(connected, each->ai_addr, static_cast<int>(each->ai_addrlen)) != 0) {
            error = LastError();
            closesocket(connected);
            connected = INVALID_SOCKET;
        }
    }
    freeaddrinfo(found);
    if (connected != INVALID_SOCKET) SetNoDelay(connected);
    return connected == INVALID_SOCKET ? kNoSocket : connected;
}

void SetTimeouts(SOCKET socket, int seconds) {
    DWORD wait_ms = static_cast<DWORD>(seconds) * 1000;
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms),
               sizeof wait_ms);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait_ms),
               sizeof wait_ms);
}

void SetReceiveTimeout(SOCKET socket, long long milliseconds) {
    if (milliseconds < 1) milliseconds = 1;
    DWORD wait_ms = static_cast<DWORD>(milliseconds);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms),
               sizeof wait_ms);
}

void SetNoDelay(SOCKET socket) {
    BOOL yes = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

int Send(SOCKET socket, const char* data, int count) {
    return send(socket, data, count, 0);
}

// A WinSock set holds sockets by handle, not by number: one always fits.
int WaitReadable(SOCKET socket, int timeout_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait);
}

int Recv(SOCKET socket, char* buffer, int size) {
    return recv(socket, buffer, size, 0);
}

void CutOff(SOCKET socket) {
    shutdown(socket, SD_BOTH);
    // A shutdown does not wake a receive or send that is already blocked
    // (one that starts later fails at once): cancelled here, by whichever
    // thread it was started.
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

void Close(SOCKET socket) {
    closesocket(socket);
}

void EndReceiving(SOCKET socket) {
    shutdown(socket, SD_RECEIVE);
    // As in CutOff: a receive already blocked would otherwise wait for its
    // timeout (minutes, in a session), and a reload with it.
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

std::string LastError() {
    return "WinSock error " + std::to_string(WSAGetLastError());
}

}  // namespace net
