// SSLconnect against a real server: the test's own OpenSSL on the far end of
// a loopback connection.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "handshake.h"
#include "loopback.h"
#include "module_fixture.h"
#include "tls_peer.h"

namespace connection_testing {
namespace {

// Both tests run in two threads, because each end of a handshake blocks until the other end
// answers. StartHandshake puts one end on a worker and the test drives the other.
class ConnectTest : public ModuleTest {};

struct ServerCase {
    const char* name;
    // Handed to TlsServer as its upper limit: with 0 the case expects TLS 1.3, with TLS1_2_VERSION
    // it expects TLS 1.2.
    int max_version;
    const char* line;  // the cipher line
};

class ConnectNegotiates : public ConnectTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ConnectNegotiates, LogsOnlyTheCipherLine) {
    // The pair's names are about the sockets, not the TLS roles. Here the module is the TLS client
    // on pair.server, and the test's TLS server works on pair.client.
    Connection pair = ConnectedPair();
    TlsServer server(pair.client.get(), GetParam().max_version);
    // Must start before server.Accept(), which waits on this thread for the module's first
    // message.
    auto module_side = StartHandshake(connect_, pair.server.get());
    ASSERT_TRUE(server.Accept());
    HandshakeOutcome outcome = module_side.get();

    ASSERT_EQ(outcome.result, 0);
    ASSERT_NE(outcome.slot, nullptr);
    EXPECT_EQ(host_.LogLines(), Lines(GetParam().line));
    // Unlike SSLaccept, a successful SSLconnect leaves the debug log empty.
    EXPECT_TRUE(host_.DebugLines().empty());

    // Data goes through the new handle in both directions, 15 bytes out and 6 back, so the slot is
    // shown to hold a working connection.
    ASSERT_EQ(send_(outcome.slot, 0, "MAIL FROM:<a@b>", 15), 15);
    char buffer[64] = {};
    ASSERT_EQ(SSL_read(server.ssl(), buffer, sizeof buffer), 15);
    EXPECT_EQ(std::string(buffer, 15), "MAIL FROM:<a@b>");
    ASSERT_EQ(SSL_write(server.ssl(), "250 OK", 6), 6);
    ASSERT_EQ(recv_(outcome.slot, 0, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "250 OK");
    free_(outcome.slot, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, ConnectNegotiates,
    ::testing::Values(ServerCase{"Tls13", 0, "SSL:  Cipher is TLSv1.3 TLS_AES_256_GCM_SHA384"},
                      ServerCase{"Tls12", TLS1_2_VERSION,
                                 "SSL:  Cipher is TLSv1.2 ECDHE-RSA-AES256-GCM-SHA384"}),
    [](const auto& info) { return std::string(info.param.name); });

// The module on both ends of one connection: its server side and its client
// side share the one context.
TEST_F(ConnectTest, ConnectsToItsOwnAccept) {
    Connection pair = ConnectedPair();
    auto server = StartHandshake(accept_, pair.server.get());
    HandshakeOutcome client = RunHandshake(connect_, pair.client.get());
    HandshakeOutcome accepted = server.get();
    ASSERT_EQ(client.result, 0);
    ASSERT_EQ(accepted.result, 0);
    ASSERT_EQ(send_(client.slot, 0, "ping", 4), 4);
    char buffer[8] = {};
    ASSERT_EQ(recv_(accepted.slot, 0, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    const std::string cipher_line = "SSL:  Cipher is TLSv1.3 TLS_AES_256_GCM_SHA384";
    // Both ends log the same text, so it makes no difference which thread writes its line first.
    EXPECT_EQ(host_.LogLines(), Lines(cipher_line, cipher_line));
    free_(client.slot, 0);
    free_(accepted.slot, 0);
}

}  // namespace
}  // namespace connection_testing
