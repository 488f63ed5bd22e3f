// POSIX: one connection to the host's Unix socket per request, only
// through a directory private to the host's user (the owner of the host's
// directory) and only to a host running as that user or as root.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "control_channel.h"
#include "control_client.h"
#include "control_directory_posix.h"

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
        // MSG_NOSIGNAL turns a vanished host into an error instead of a SIGPIPE. A send may take
        // only part of the data, so the loop continues from there.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the line without its newline. A close, error, timeout or kMaxLine bytes without a
// newline gives an empty string, so a partial answer is never taken for a whole one.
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
    std::string control_directory = DirectoryOf(address);
    struct stat host_directory {};
    if (stat(DirectoryOf(control_directory).c_str(), &host_directory) != 0) return std::string();
    // For "/h/control/control.sock" this is the owner of "/h"; the control directory and the peer
    // are both checked against it.
    uid_t host_user = host_directory.st_uid;
    int directory = OpenPrivateDirectory(control_directory, host_user);
    if (directory < 0) return std::string();
    sockaddr_un peer{};
    int fd = -1;
    // The address goes through the descriptor's number, so the directory must stay open until
    // connect is done.
    if (AddressInside(directory, kSocketName, peer))
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string answer;
    if (fd >= 0) {
        // Set before connect, because on Linux the send timeout bounds connecting too.
        BoundWaits(fd);
        uid_t peer_user = 0;
        if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
            PeerUser(fd, peer_user) && (peer_user == host_user || peer_user == 0) &&
            SendAll(fd, request + "\n"))
            answer = ReadLine(fd);
        close(fd);
    }
    close(directory);
    return answer;
}

}  // namespace control_channel
