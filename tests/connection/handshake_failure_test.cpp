// SSLaccept and SSLconnect handshakes that fail, against the test's own end
// of a real loopback connection: each call logs its own line and sets its
// own code, and leaves the socket to the host.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "handshake.h"
#include "loopback.h"
#include "module_fixture.h"

namespace connection_testing {
namespace {

enum class Call { Accept, Connect };
enum class Peer { Stays, Gone };

struct FailureCase {
    const char* name;
    Call call;
    // What the other end does before the module's call runs.
    void (*act)(Connection& pair);
    uint32_t code;
    const char* line;  // in the host's log
    Peer peer;
    // Where platforms report the same event differently, the other code
    // and its line.
    uint32_t or_code = code;
    const char* or_line = line;
};

void SendText(Connection& pair, const char* text) {
    ASSERT_TRUE(SendAll(pair.client.get(), text));
}

const FailureCase kFailures[] = {
    {"AcceptHttpRequest", Call::Accept,
     [](Connection& p) { SendText(p, "GET / HTTP/1.0\r\n\r\n"); }, SslReason(SSL_R_HTTP_REQUEST),
     "Error A00009C accepting SSL connection", Peer::Stays},
    {"AcceptProxyRequest", Call::Accept,
     [](Connection& p) { SendText(p, "CONNECT mail.example:465 HTTP/1.0\r\n\r\n"); },
     SslReason(SSL_R_HTTPS_PROXY_REQUEST), "Error A00009B accepting SSL connection", Peer::Stays},
    {"AcceptSmtpGreeting", Call::Accept,
     [](Connection& p) { SendText(p, "EHLO client.example\r\n"); },
     SslReason(SSL_R_WRONG_VERSION_NUMBER), "Error A00010B accepting SSL connection", Peer::Stays},
    {"AcceptClosedBeforeHello", Call::Accept, [](Connection& p) { ShutdownSend(p.client.get()); },
     SslReason(SSL_R_UNEXPECTED_EOF_WHILE_READING), "Error A000126 accepting SSL connection",
     Peer::Stays},
    // Nothing queued by OpenSSL: the code is 0.
    {"AcceptNonBlockingAndNothingSent", Call::Accept,
     [](Connection& p) { SetNonBlocking(p.server.get(), true); }, 0,
     "Error 0 accepting SSL connection", Peer::Stays},
    {"AcceptResetBeforeHello", Call::Accept,
     [](Connection& p) {
         ResetAndClose(p.client);
         ASSERT_TRUE(WaitReadable(p.server.get(), 20000));
     },
     // Wine reports a reset as the end of the stream.
     0, "Error 0 accepting SSL connection", Peer::Gone,
     SslReason(SSL_R_UNEXPECTED_EOF_WHILE_READING), "Error A000126 accepting SSL connection"},
    // A plain server greets first; its text is no TLS record.
    {"ConnectPlainGreeting", Call::Connect,
     [](Connection& p) { SendText(p, "220 mail.example ESMTP\r\n"); },
     SslReason(SSL_R_WRONG_VERSION_NUMBER), "Error A00010B making SSL connection", Peer::Stays},
    {"ConnectServerClosed", Call::Connect, [](Connection& p) { ShutdownSend(p.client.get()); },
     SslReason(SSL_R_UNEXPECTED_EOF_WHILE_READING), "Error A000126 making SSL connection",
     Peer::Stays},
    // Nothing queued by OpenSSL: the code is 0.
    {"ConnectNonBlockingAndNoAnswer", Call::Connect,
     [](Connection& p) { SetNonBlocking(p.server.get(), true); }, 0,
     "Error 0 making SSL connection", Peer::Stays},
};

class HandshakeFails : public ModuleTest,
                       public ::testing::WithParamInterface<FailureRun<FailureCase>> {};

// Each failure logs its own code and sets it, even when an earlier failed
// SSLrecv on the same thread left another code queued; the socket stays
// open and usable.
TEST_P(HandshakeFails, LogsAndSetsTheHandshakesOwnCode) {
    const FailureCase& failure = GetParam().failure;
    if (GetParam().stale_error_first) {
        QueueStaleError(host_, accept_, recv_, free_);
        if (HasFatalFailure()) return;
    }
    Connection pair = ConnectedPair();
    failure.act(pair);
    if (HasFatalFailure()) return;
    HandshakeOutcome outcome =
        RunHandshake(failure.call == Call::Accept ? accept_ : connect_, pair.server.get());

    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.slot, nullptr);
    EXPECT_TRUE(outcome.last_error == failure.code || outcome.last_error == failure.or_code)
        << std::hex << outcome.last_error;
    EXPECT_NE(outcome.last_error, kStaleRecvCode);
    EXPECT_EQ(host_.LogLines(),
              Lines(outcome.last_error == failure.code ? failure.line : failure.or_line));
    // SSLaccept writes the debug lines up to its handshake; no cipher is
    // asked for. SSLconnect writes none.
    std::vector<std::string> expected_debug;
    if (failure.call == Call::Accept) {
        expected_debug = SuccessfulAcceptDebugLines();
        expected_debug.resize(8);
    }
    EXPECT_EQ(host_.DebugLines(), expected_debug);

    if (failure.peer == Peer::Stays) {
        SetNonBlocking(pair.server.get(), false);
        ASSERT_TRUE(SendAll(pair.server.get(), "421 plain"));
        EXPECT_TRUE(EndsWith(ReceiveUntilSuffix(pair.client.get(), "421 plain"), "421 plain"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandshakeFails,
                         ::testing::ValuesIn(AloneAndAfterFailedRecv(kFailures)),
                         FailureRunName<FailureCase>);

}  // namespace
}  // namespace connection_testing
