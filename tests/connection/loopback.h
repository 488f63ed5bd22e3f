// Real TCP connections over 127.0.0.1 for the connection tests, with the few
// socket moves the tests make on either end.
#pragma once

#include <string>
#include <utility>

#include "winapi.h"

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace connection_testing {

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

// Waits (bounded) until the socket is readable; false on time-out.
bool WaitReadable(SOCKET socket, int max_milliseconds);

bool SendAll(SOCKET socket, const std::string& bytes);
// Reads until count bytes arrived, the peer closed or the time-out hit.
std::string ReceiveUpTo(SOCKET socket, size_t count);

void SetNonBlocking(SOCKET socket, bool non_blocking);
void ShutdownSend(SOCKET socket);
// Closes with an abortive reset (SO_LINGER 0) instead of an orderly close.
void ResetAndClose(Socket& socket);

// Sends the bytes and the end of the stream so that they arrive together:
// the reader cannot see the bytes without the end behind them. Only where
// the platform can hold a segment back (TCP_CORK); false elsewhere.
bool SendWithEndTogether(SOCKET socket, const std::string& bytes);
bool CanSendWithEndTogether();

}  // namespace connection_testing
