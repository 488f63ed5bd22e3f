// POSIX: a Unix socket in the host's directory, readable and writable by
// its owner only.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "control_channel.h"
#include "control_server.h"

namespace {

constexpr int kStopCheckMs = 200;
constexpr int kClientWaitSeconds = 5;

bool FillAddress(const std::string& path, sockaddr_un& address) {
    if (path.size() >= sizeof address.sun_path) return false;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file that nobody answers on is left over from a host that did
// not stop cleanly; one that answers belongs to a running host.
bool AnotherHostAnswers(const sockaddr_un& address) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answers = probe >= 0 &&
                   connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    return answers;
}

std::string ReadRequest(int client) {
    std::string line;
    char c = 0;
    while (line.size() < control_channel::kMaxLine && recv(client, &c, 1, 0) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

}  // namespace

bool ControlServer::Start(const std::string& address, Handler handler, std::string& error) {
    sockaddr_un local{};
    if (!FillAddress(address, local)) {
        error = "control channel path too long: " + address;
        return false;
    }
    if (AnotherHostAnswers(local)) {
        error = "another host answers on " + address;
        return false;
    }
    unlink(address.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        chmod(address.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(listener, 8) != 0) {
        error = "cannot open " + address + ": " + std::strerror(errno);
        if (listener >= 0) close(listener);
        return false;
    }
    address_ = address;
    handler_ = std::move(handler);
    channel_ = listener;
    thread_ = std::thread(&ControlServer::Run, this);
    return true;
}

void ControlServer::Run() {
    int listener = static_cast<int>(channel_);
    while (!stop_) {
        pollfd wait{listener, POLLIN, 0};
        if (poll(&wait, 1, kStopCheckMs) <= 0) continue;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        timeval bound{kClientWaitSeconds, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        std::string answer = handler_(ReadRequest(client)) + "\n";
        (void)!send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(client);
    }
}

void ControlServer::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    close(static_cast<int>(channel_));
    unlink(address_.c_str());
    channel_ = -1;
}
