// The loopback connections of the connection tests: both ends owned, and
// closed at the end of their scope.
#pragma once

#include <string>
#include <utility>

#include "../support/loopback.h"

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace connection_testing {

using loopback_testing::CanSendWithEndTogether;
using loopback_testing::SendWithEndTogether;
using loopback_testing::SetNonBlocking;
using loopback_testing::ShutdownSend;
using loopback_testing::WaitReadable;

// One end of a connection, closed at the end of its scope.
class Socket {
  public:
    Socket() = default;
    explicit Socket(SOCKET socket) : socket_(socket) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
    Socket& operator=(Socket&& other) noexcept;
    SOCKET get() const { return socket_; }
    bool valid() const { return socket_ != INVALID_SOCKET; }
    void Close();

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

struct Connection {
    Socket server;  // the end the module is given
    Socket client;  // the end the peer uses
};

// A fresh connected pair. Both ends get a receive time-out, so that a peer
// that never answers fails a test instead of hanging it.
Connection ConnectedPair();

bool SendAll(SOCKET socket, const std::string& bytes);
// Reads until count bytes arrived, the peer closed or the time-out hit.
std::string ReceiveUpTo(SOCKET socket, size_t count);

// Closes with an abortive reset (SO_LINGER 0) instead of an orderly close.
void ResetAndClose(Socket& socket);

}  // namespace connection_testing
