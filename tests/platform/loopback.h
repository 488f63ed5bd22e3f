// A connected TCP pair over 127.0.0.1, for tests that need real sockets.
#pragma once

#include "winapi.h"

namespace platform_test {

struct LoopbackPair {
    SOCKET accepted = INVALID_SOCKET;   // the host's side
    SOCKET connected = INVALID_SOCKET;  // the peer's side
};

// Both ends, or INVALID_SOCKETs when the pair could not be made.
[[nodiscard]] LoopbackPair MakeLoopbackPair();
[[nodiscard]] bool SendText(SOCKET socket, const char* text);
void CloseQuietly(SOCKET socket);
// Closes with a reset instead of an orderly shutdown (linger of zero).
void CloseWithReset(SOCKET socket);
// Waits, at most the given number of milliseconds, until the socket is
// readable; for letting loopback traffic arrive before a check.
bool WaitReadable(SOCKET socket, int milliseconds);

}  // namespace platform_test
