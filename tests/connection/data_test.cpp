// SSLsend, SSLrecv and SSLpending hand back OpenSSL's results unchanged and
// write nothing to either log; SSLfree and the data calls ignore a null
// handle.
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "handshake.h"
#include "loopback.h"
#include "module_fixture.h"
#include "tls_peer.h"

namespace connection_testing {
namespace {

class DataTest : public ModuleTest {
  protected:
    // A live accepted connection with a client that finished its handshake.
    void Open() {
        pair_ = ConnectedPair();
        auto server = StartHandshake(accept_, pair_.server.get());
        client_ = std::make_unique<TlsClient>(pair_.client.get());
        ASSERT_TRUE(client_->Handshake());
        ASSERT_TRUE(client_->Flush());
        HandshakeOutcome outcome = server.get();
        ASSERT_EQ(outcome.result, 0);
        handle_ = outcome.slot;
        host_.ClearLogs();
    }
    void TearDown() override {
        if (handle_) free_(handle_, 0);
        EXPECT_TRUE(host_.LogLines().empty());
        EXPECT_TRUE(host_.DebugLines().empty());
    }

    Connection pair_;
    std::unique_ptr<TlsClient> client_;
    SSL* handle_ = nullptr;
};

struct EndCase {
    const char* name;
    // What the peer does to the live connection.
    void (*act)(Connection& pair, TlsClient& client);
    int recv_result;
};

const EndCase kEnds[] = {
    // An orderly end: SSL_read's 0.
    {"CloseNotify",
     [](Connection&, TlsClient& client) {
         SSL_shutdown(client.ssl());
         ASSERT_TRUE(client.Flush());
     },
     0},
    {"ForgedRecord",
     [](Connection& pair, TlsClient&) {
         ASSERT_TRUE(SendAll(pair.client.get(),
                             std::string("\x17\x03\x03\x00\x10", 5) + std::string(16, '\x01')));
     },
     -1},
    // OpenSSL 3 queues an error for it but still answers 0.
    {"EndWithoutCloseNotify", [](Connection& pair, TlsClient&) { ShutdownSend(pair.client.get()); },
     0},
    {"NothingYetOnANonBlockingSocket",
     [](Connection& pair, TlsClient&) { SetNonBlocking(pair.server.get(), true); }, -1},
};

class DataEnds : public DataTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DataEnds, RecvHandsBackSslReadsResult) {
    Open();
    if (HasFatalFailure()) return;
    GetParam().act(pair_, *client_);
    if (HasFatalFailure()) return;
    char buffer[64];
    EXPECT_EQ(recv_(handle_, 0, buffer, sizeof buffer), GetParam().recv_result);
    EXPECT_EQ(pending_(handle_, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, DataEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataTest, SendToAResetPeerFailsWithoutEndingTheProcess) {
    Open();
    if (HasFatalFailure()) return;
    ResetAndClose(pair_.client);
    ASSERT_TRUE(WaitReadable(pair_.server.get(), 20000));
    // The first write meets the reset; the later ones meet a socket whose
    // sending side is gone, where POSIX would raise SIGPIPE.
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_EQ(send_(handle_, 0, "data", 4), -1) << "attempt " << attempt;
}

// SSLpending counts what is decrypted and not yet handed out.
TEST_F(DataTest, PendingCountsTheRestOfARecord) {
    Open();
    if (HasFatalFailure()) return;
    EXPECT_EQ(pending_(handle_, 0), 0);
    ASSERT_TRUE(client_->Write("0123456789"));
    char buffer[4];
    ASSERT_EQ(recv_(handle_, 0, buffer, sizeof buffer), 4);
    EXPECT_EQ(pending_(handle_, 0), 6);
    char rest[16];
    ASSERT_EQ(recv_(handle_, 0, rest, sizeof rest), 6);
    EXPECT_EQ(std::string(rest, 6), "456789");
    EXPECT_EQ(pending_(handle_, 0), 0);
}

TEST_F(DataTest, NullHandlesAreIgnored) {
    char buffer[8];
    free_(nullptr, 0);
    EXPECT_EQ(send_(nullptr, 0, "x", 1), -1);
    EXPECT_EQ(recv_(nullptr, 0, buffer, sizeof buffer), -1);
    EXPECT_EQ(pending_(nullptr, 0), 0);
}

}  // namespace
}  // namespace connection_testing
