// Thin wrappers of ours that have the same contract on both platforms.
#pragma once

#include <winsock2.h>

// Whether the socket can be read without waiting: SOCKET_ERROR, 0 (nothing to
// read yet) or 1 (readable, which includes a peer that has closed).
int SocketReadableNow(SOCKET socket);
