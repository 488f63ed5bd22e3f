// The few socket calls the sample host makes, with the platform differences
// (WinSock or BSD sockets) kept in net_win32.cpp and net_posix.cpp.
#pragma once

#include <string>

#include "winapi.h"

namespace net {

inline constexpr SOCKET kNoSocket = INVALID_SOCKET;

// Starts the platform's socket use (WinSock on Win32). False on failure.
[[nodiscard]] bool Startup();
void Cleanup();

// A listening TCP socket on 127.0.0.1 at the port (0: one the system
// chooses); bound_port receives the port in use. kNoSocket on failure.
// TCP_NODELAY is on for the sockets it accepts.
[[nodiscard]] SOCKET ListenLoopback(int port, int& bound_port);

enum class Accepted { kSocket, kNone, kExhausted };

// Waits up to timeout_ms for a connection on the listener and takes it into
// client (with TCP_NODELAY on). kNone when none came or it was gone again,
// so that the caller can check for a stop; kExhausted when the
// process or the system has no descriptor left for it.
[[nodiscard]] Accepted AcceptWithin(SOCKET listener, int timeout_ms, SOCKET& client);

// Waits for the next connection on the listener, as AcceptWithin, for as
// long as it takes: many threads may wait at once, and each connection
// wakes one of them. kNone when it returned without one: after
// StopListening, or (Win32) after a fifth of a second at the latest, so
// that the caller can look at its stop request.
[[nodiscard]] Accepted AcceptNext(SOCKET listener, SOCKET& client);
// Wakes every thread waiting in AcceptNext on the listener, and makes
// later calls return at once; the listener is still to be closed.
void StopListening(SOCKET listener);

// A descriptor held in reserve for the moment descriptors run out: given
// back, it lets the accepting thread take one pending connection to refuse
// it properly instead of leaving it queued. Win32 has no per-process
// descriptor table, so nothing is held there (false).
[[nodiscard]] bool HoldSpareDescriptor();
void ReleaseSpareDescriptor();
// Whether one more descriptor can be had now (one is opened and closed
// again; Win32: true). A thread that waited in accept had the connection's
// descriptor set aside before the wait, so a socket accepted does not show
// that there are descriptors left.
[[nodiscard]] bool DescriptorLeft();

// A connected TCP socket to host:port (a name or an address), with
// TCP_NODELAY on. kNoSocket on failure, with the reason in error.
[[nodiscard]] SOCKET ConnectTo(const std::string& host, int port, std::string& error);

// Bounds every later blocking send and receive on the socket. Set on a
// listener, they hold for the sockets it accepts.
void SetTimeouts(SOCKET socket, int seconds);
// Bounds the next blocking receives (at least 1 ms; 0 would mean forever).
void SetReceiveTimeout(SOCKET socket, long long milliseconds);

// Small replies go out at once instead of waiting for an acknowledgement
// (Nagle's algorithm would hold a greeting back by a round of delayed ACK).
void SetNoDelay(SOCKET socket);

// Waits up to timeout_ms until the socket has something to receive (data,
// its end, or an error): positive then, 0 when the time ran out, negative
// when the wait itself failed.
int WaitReadable(SOCKET socket, int timeout_ms);

// Plain send and receive: the count moved, 0 for a closed peer, -1 on error.
int Send(SOCKET socket, const char* data, int count);
int Recv(SOCKET socket, char* buffer, int size);

// Ends both directions, so that a thread blocked on the socket wakes up
// and any later call on it fails at once. The socket stays open: its
// owner closes it.
void CutOff(SOCKET socket);
void Close(SOCKET socket);
// Ends the receiving direction, so that a thread blocked in a receive wakes
// up and any later receive fails at once. On WinSock the blocked call is
// cancelled, which ends a send under way at that moment too; the callers
// end the session either way.
void EndReceiving(SOCKET socket);

// The last socket error as text, for the host's messages.
std::string LastError();

}  // namespace net
