// Runs one of the module's handshake calls on its own thread while the test
// thread plays the peer, and keeps what the host would see right after it.
#pragma once

#include <functional>
#include <future>

#include "module_fixture.h"

namespace connection_testing {

struct HandshakeOutcome {
    int result = 99;
    SSL* slot = NotAHandle();
    DWORD last_error = 0;
};

// One SSLaccept or SSLconnect, its result, slot and the thread's last-error
// code read right after it.
HandshakeOutcome RunHandshake(decltype(&SSLaccept) call, SOCKET socket);

// The same on a thread of its own.
std::future<HandshakeOutcome> StartHandshake(decltype(&SSLaccept) call, SOCKET socket);

// Leaves an error code queued on the calling thread, the way a host's
// failed SSLrecv does: a live connection whose peer sends a forged record.
// Returns SSLrecv's result.
int QueueErrorThroughFailedRecv(decltype(&SSLaccept) ssl_accept, decltype(&SSLrecv) ssl_recv,
                                decltype(&SSLfree) ssl_free);

// Reads raw bytes until they end with the suffix (bounded); what was read.
std::string ReceiveUntilSuffix(SOCKET socket, const std::string& suffix);

}  // namespace connection_testing
