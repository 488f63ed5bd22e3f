/*
 * Runs the module's handshake calls for the tests, on the caller's thread or on a worker, and
 * gathers result, slot and last-error code in one outcome. Built on that, the queue helpers leave
 * a failed read's error in OpenSSL's per-thread queue, and a raw reader collects bytes up to a
 * given ending.
 */
#include "handshake.h"

#include <gtest/gtest.h>

#include "loopback.h"
#include "tls_peer.h"

namespace connection_testing {

HandshakeOutcome RunHandshake(decltype(&SSLaccept) call, SOCKET socket) {
    HandshakeOutcome outcome;
    // Preset, so a call that never sets the code is recognised by 12345 coming back.
    SetLastError(12345);
    outcome.result = call(&outcome.slot, socket);
    outcome.last_error = GetLastError();
    return outcome;
}

std::future<HandshakeOutcome> StartHandshake(decltype(&SSLaccept) call, SOCKET socket) {
    return std::async(std::launch::async, [call, socket] { return RunHandshake(call, socket); });
}

// The module's calls stay on the calling thread, whose error queue is to be filled; only the peer
// runs elsewhere. Returns SSLrecv's result, or 99 if the setup failed.
int QueueErrorThroughFailedRecv(decltype(&SSLaccept) ssl_accept, decltype(&SSLrecv) ssl_recv,
                                decltype(&SSLfree) ssl_free) {
    Connection pair = ConnectedPair();
    auto client = std::async(std::launch::async, [&] {
        TlsClient peer(pair.client.get());
        // An application-data record that no key ever sealed.
        return peer.Handshake() && peer.Flush() &&
               SendAll(pair.client.get(),
                       std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, '\x5a'));
    });
    HandshakeOutcome live = RunHandshake(ssl_accept, pair.server.get());
    if (!client.get() || live.result != 0) return 99;
    char buffer[64];
    int result = ssl_recv(live.slot, 0, buffer, sizeof buffer);
    ssl_free(live.slot, 0);
    return result;
}

void QueueStaleError(testing_support::HostDir& host, decltype(&SSLaccept) ssl_accept,
                     decltype(&SSLrecv) ssl_recv, decltype(&SSLfree) ssl_free) {
    ASSERT_EQ(QueueErrorThroughFailedRecv(ssl_accept, ssl_recv, ssl_free), -1);
    ASSERT_EQ(host.LogLines().size(), 1u);
    EXPECT_EQ(host.LogLines()[0].rfind("SSL:  Cipher is ", 0), 0u) << host.LogLines()[0];
    EXPECT_EQ(host.DebugLines(), SuccessfulAcceptDebugLines());
#ifndef _WIN32
    // Peeking leaves the error queued for the test that follows.
    EXPECT_EQ(ERR_peek_error(), kStaleRecvCode) << std::hex << ERR_peek_error();
#endif
    host.ClearLogs();
}

std::string ReceiveUntilSuffix(SOCKET socket, const std::string& suffix) {
    std::string bytes;
    // Single-byte reads leave whatever follows the suffix in the socket. A read that yields
    // nothing, or 4096 rounds, ends the loop with what has arrived.
    for (int read = 0; read < 4096; ++read) {
        if (bytes.size() >= suffix.size() &&
            bytes.compare(bytes.size() - suffix.size(), suffix.size(), suffix) == 0)
            break;
        std::string more = ReceiveUpTo(socket, 1);
        if (more.empty()) break;
        bytes += more;
    }
    return bytes;
}

}  // namespace connection_testing
