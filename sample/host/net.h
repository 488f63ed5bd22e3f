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
[[nodiscard]] SOCKET ListenLoopback(int port, int& bound_port);

// Waits up to timeout_ms for a connection on the listener. kNoSocket when
// none came (or the wait failed), so that the caller can check for a stop.
[[nodiscard]] SOCKET AcceptWithin(SOCKET listener, int timeout_ms);

// A connected TCP socket to host:port (a name or an address). kNoSocket on
// failure, with the reason in error.
[[nodiscard]] SOCKET ConnectTo(const std::string& host, int port, std::string& error);

// Bounds every later blocking send and receive on the socket.
void SetTimeouts(SOCKET socket, int seconds);

// Plain send and receive: the count moved, 0 for a closed peer, -1 on error.
int Send(SOCKET socket, const char* data, int count);
int Recv(SOCKET socket, char* buffer, int size);

// Ends both directions, so that a thread blocked on the socket wakes up.
// True when that took closing the socket (WinSock does not wake a blocked
// receive otherwise): then its owner must not close it again.
[[nodiscard]] bool CutOff(SOCKET socket);
void Close(SOCKET socket);

// The last socket error as text, for the host's messages.
std::string LastError();

}  // namespace net
