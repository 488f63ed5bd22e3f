// The check SSLaccept makes right after the handshake: did the client close
// its end at once?
#pragma once

#include "winapi.h"

// ClosedByClient: true when the socket cannot be polled, or is readable with
// no byte waiting (the peer has closed); false when nothing is readable yet
// or the client already sent data. Never waits.
[[nodiscard]] bool ClosedByClient(SOCKET socket);
