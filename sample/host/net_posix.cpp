// BSD sockets.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstring>

#include "net.h"

namespace net {

namespace {

// -1 means none is held. Atomic, because threads may take and release the spare at the same time.
std::atomic<int> spare_descriptor{-1};

}  // namespace

bool Startup() {
    WSADATA data{};
    // Our WSAStartup also makes a vanished peer harmless (SIGPIPE ignored).
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void Cleanup() {
    WSACleanup();
}

SOCKET ListenLoopback(int port, int& bound_port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoSocket;
    int yes = 1;
    // Lets a restarted host bind its port again while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Accepted sockets take it over (Linux and the BSDs copy the listener's
    // options), which saves a call per connection.
    SetNoDelay(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return kNoSocket;
    }
    // Read back through getsockname, because for port 0 the number exists only once bind has
    // chosen it.
    bound_port = ntohs(address.sin_port);
    return fd;
}

Accepted AcceptWithin(SOCKET listener, int timeout_ms, SOCKET& client) {
    client = kNoSocket;
    pollfd wait{listener, POLLIN, 0};
    // A failed or interrupted poll counts as no connection too; the caller simply comes round
    // again.
    if (poll(&wait, 1, timeout_ms) <= 0) return Accepted::kNone;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // ENOBUFS and ENOMEM: the system is short of memory for the socket.
        bool exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        // EMFILE is the process's own limit and ENFILE the system's. Other errors, such as a
        // connection aborted while still queued, concern no shortage and give kNone.
        return exhausted ? Accepted::kExhausted : Accepted::kNone;
    }
    client = fd;  // TCP_NODELAY taken over from the listener
    return Accepted::kSocket;
}

Accepted AcceptNext(SOCKET listener, SOCKET& client) {
    client = kNoSocket;
    // Blocking: the kernel wakes one waiting thread per connection.
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // Also the way out after StopListening: EINVAL is not among the shortage errors, so the caller
    // gets kNone and has to look at its stop request.
    if (fd < 0) {
        bool exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return exhausted ? Accepted::kExhausted : Accepted::kNone;
    }
    client = fd;  // TCP_NODELAY taken over from the listener
    return Accepted::kSocket;
}

void StopListening(SOCKET listener) {
    // A listening socket shut down wakes its waiting accepts (EINVAL).
    shutdown(listener, SHUT_RDWR);
}

bool HoldSpareDescriptor() {
    if (spare_descriptor >= 0) return true;
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int none = -1;
    // Two threads can both find no spare and open one. Only the first is stored, as the exchange
    // expects -1; the other closes its own, so no descriptor leaks.
    if (!spare_descriptor.compare_exchange_strong(none, fd)) close(fd);
    return true;
}

void ReleaseSpareDescriptor() {
    // Taken out before it is closed, so that two callers cannot close the same number twice; by
    // the second close it could already belong to another connection.
    int fd = spare_descriptor.exchange(-1);
    if (fd >= 0) close(fd);
}

// A spare that is held stays held meanwhile, so the answer is about descriptors beyond it.
bool DescriptorLeft() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

SOCKET ConnectTo(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    // getaddrinfo returns its own error codes, hence gai_strerror here and strerror for connect
    // below.
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return kNoSocket;
    }
    int fd = -1;
    // Tries the addresses in the resolver's order until one connects. error may keep the text of
    // an earlier failure even when a later address succeeds, so it means something only together
    // with kNoSocket.
    for (addrinfo* each = found; each != nullptr && fd < 0; each = each->ai_next) {
        fd = socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
        if (fd >= 0 && connect(fd, each->ai_addr, each->ai_addrlen) != 0) {
            // Read before close, which may change errno.
            error = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) SetNoDelay(fd);
    return fd < 0 ? kNoSocket : fd;
}

// Zero seconds would mean no limit at all, not an immediate timeout.
void SetTimeouts(SOCKET socket, int seconds) {
    timeval wait{};
    wait.tv_sec = seconds;
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

void SetReceiveTimeout(SOCKET socket, long long milliseconds) {
    if (milliseconds < 1) milliseconds = 1;
    timeval wait{};
    // Split into whole seconds and microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000.
    wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
    wait.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

void SetNoDelay(SOCKET socket) {
    int yes = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// MSG_NOSIGNAL makes a vanished peer an ordinary -1 instead of a SIGPIPE. Fewer bytes than count
// may go out, so the caller has to go on from the returned count.
int Send(SOCKET socket, const char* data, int count) {
    return static_cast<int>(send(socket, data, static_cast<size_t>(count), MSG_NOSIGNAL));
}

int WaitReadable(SOCKET socket, int timeout_ms) {
    // A hang-up or an error needs no flag of its own: poll reports both whatever was asked for.
    pollfd entry{socket, POLLIN, 0};
    int result = poll(&entry, 1, timeout_ms);
    // Interrupted: as if the time ran out; the caller looks again.
    return result < 0 && errno == EINTR ? 0 : result;
}

// A receive that runs into its timeout gives -1 as well, with errno EAGAIN or EWOULDBLOCK.
int Recv(SOCKET socket, char* buffer, int size) {
    return static_cast<int>(recv(socket, buffer, static_cast<size_t>(size), 0));
}

// The descriptor number stays taken until Close, so a thread still using it cannot hit a new
// connection that was given the same number.
void CutOff(SOCKET socket) {
    shutdown(socket, SHUT_RDWR);
}

void Close(SOCKET socket) {
    close(socket);
}

// Sending still works afterwards, so a last reply can go out.
void EndReceiving(SOCKET socket) {
    shutdown(socket, SHUT_RD);
}

// errno belongs to the calling thread and later calls may overwrite it: ask right after the
// failure.
std::string LastError() {
    return std::strerror(errno);
}

}  // namespace net
