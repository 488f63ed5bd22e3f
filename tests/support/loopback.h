// Real TCP connections over 127.0.0.1 for the tests, and the few socket moves
// the tests make on either end; one file per platform behind this header.
#pragma once

#include <string>

#include "winapi.h"

namespace loopback_testing {

struct LoopbackPair {
    SOCKET accepted = INVALID_SOCKET;   // the host's side
    SOCKET connected = INVALID_SOCKET;  // the peer's side
};

// The test program's own use of WinSock, apart from the module's, started
// once (nothing to start on POSIX).
void UseSockets();

// A socket listening on 127.0.0.1 at a port the system picked (written to
// port), or INVALID_SOCKET.
[[nodiscard]] SOCKET ListenOnLoopback(unsigned short& port);
// Both ends, or INVALID_SOCKETs when the pair could not be made.
[[nodiscard]] LoopbackPair MakeLoopbackPair();
// A socket connected to 127.0.0.1 at `port`, or INVALID_SOCKET.
[[nodiscard]] SOCKET ConnectToLoopback(unsigned short port);
// The next connection waiting on `listener`, or INVALID_SOCKET.
[[nodiscard]] SOCKET AcceptOne(SOCKET listener);
[[nodiscard]] bool SendText(SOCKET socket, const char* text);
void CloseQuietly(SOCKET socket);
// Closes with a reset instead of an orderly shutdown (linger of zero).
void CloseWithReset(SOCKET socket);
// Waits, at most the given number of milliseconds, until the socket is
// readable; for letting loopback traffic arrive before a check.
bool WaitReadable(SOCKET socket, int milliseconds);

void SetNonBlocking(SOCKET socket, bool non_blocking);
void ShutdownSend(SOCKET socket);

// Sends the bytes and the end of the stream so that they arrive together:
// the reader cannot see the bytes without the end behind them. Only where
// the platform can hold a segment back (TCP_CORK); false elsewhere.
bool SendWithEndTogether(SOCKET socket, const std::string& bytes);
bool CanSendWithEndTogether();

}  // namespace loopback_testing
