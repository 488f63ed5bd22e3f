/*
 * Builds connected socket pairs for the tests and moves plain bytes over them. ConnectedPair hands
 * both descriptors to Socket owners, whose Close can run repeatedly because it resets the member.
 * The send and receive helpers loop over partial transfers; a false or a short string tells the
 * caller that the connection gave out.
 */
#include "loopback.h"

#include <algorithm>
#include <stdexcept>

#include "socket_limits.h"

namespace connection_testing {

namespace {

constexpr int kReceiveTimeoutSeconds = 20;

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-move would close the socket it is meant to keep.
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
    loopback_testing::UseSockets();
    loopback_testing::LoopbackPair made = loopback_testing::MakeLoopbackPair();
    if (made.accepted == INVALID_SOCKET) throw std::runtime_error("no pair on 127.0.0.1");
    Connection pair;
    pair.server = Socket(made.accepted);
    pair.client = Socket(made.connected);
    testing_support::LimitSocketWaits(pair.server.get(), SO_RCVTIMEO, kReceiveTimeoutSeconds);
    testing_support::LimitSocketWaits(pair.client.get(), SO_RCVTIMEO, kReceiveTimeoutSeconds);
    return pair;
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
        // Asks for no more than is missing, so later bytes stay in the socket: for a count of
        // 5000, a full first read of 4096 leaves 904 to ask for.
        size_t want = std::min(sizeof buffer, count - bytes.size());
        int now = recv(socket, buffer, static_cast<int>(want), 0);
        if (now <= 0) break;
        bytes.append(buffer, static_cast<size_t>(now));
    }
    return bytes;
}

void ResetAndClose(Socket& socket) {
    linger abort_at_once{};
    abort_at_once.l_onoff = 1;
    abort_at_once.l_linger = 0;
    // Has to come before Close, since the option only changes what closing does.
    setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_at_once),
               sizeof abort_at_once);
    socket.Close();
}

}  // namespace connection_testing
