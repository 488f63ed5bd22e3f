// POSIX: one connection to the host's Unix socket per request.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "control_channel.h"
#include "control_client.h"

namespace control_channel {

namespace {

constexpr int kWaitSeconds = 5;

void BoundWaits(int fd) {
    timeval wait{};
    wait.tv_sec = kWaitSeconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

[[nodiscard]] bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < kMaxLine && recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

}  // namespace

std::string AskHost(const std::string& address, const std::string& request) {
    sockaddr_un peer{};
    if (address.size() >= sizeof peer.sun_path) return std::string();
    peer.sun_family = AF_UNIX;
    std::memcpy(peer.sun_path, address.c_str(), address.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string();
    BoundWaits(fd);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
        SendAll(fd, request + "\n"))
        answer = ReadLine(fd);
    close(fd);
    return answer;
}

}  // namespace control_channel
