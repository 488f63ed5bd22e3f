// POSIX only: a host with many connections has descriptors at or above
// FD_SETSIZE, and a peer that resets must not end the process.
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "handshake.h"
#include "loopback.h"
#include "module_fixture.h"
#include "tls_peer.h"

namespace connection_testing {
namespace {

class HighDescriptorTest : public ModuleTest {
  protected:
    // Moves the module's end of a fresh pair above FD_SETSIZE.
    Connection HighPair() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t wanted = kHigh + 16;
        if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
            limit.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        Connection pair = ConnectedPair();
        if (dup2(pair.server.get(), kHigh) != kHigh) return pair;
        pair.server = Socket(kHigh);
        return pair;
    }
    static constexpr int kHigh = FD_SETSIZE + 476;
};

TEST_F(HighDescriptorTest, CloseTestWorksAboveFdSetsize) {
    {
        Connection pair = HighPair();
        if (pair.server.get() != kHigh) GTEST_SKIP() << "no descriptor " << kHigh << " here";
        auto server = StartHandshake(accept_, pair.server.get());
        TlsClient client(pair.client.get());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(SendWithEndTogether(pair.client.get(), client.TakePending()));
        HandshakeOutcome outcome = server.get();
        EXPECT_EQ(outcome.result, -1);
        EXPECT_EQ(outcome.last_error, kAllBits);
        EXPECT_EQ(host_.LogLines(),
                  Lines("Error accepting SSL connection, socket closed by client."));
    }
    host_.ClearLogs();
    {
        Connection pair = HighPair();
        auto server = StartHandshake(accept_, pair.server.get());
        TlsClient client(pair.client.get());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(SendAll(pair.client.get(), client.TakePending() + client.Seal("data")));
        HandshakeOutcome outcome = server.get();
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(host_.LogLines(), Lines(client.CipherLine()));
        free_(outcome.slot, 0);
    }
}

// A peer that resets in the middle of the handshake: whichever of the
// module's reads and writes meets the reset, the call fails and the process
// lives on.
TEST_F(ModuleTest, PeerResettingDuringTheHandshakeFailsTheAccept) {
    Connection pair = ConnectedPair();
    TlsClient client(pair.client.get());
    ASSERT_TRUE(client.SendHello());
    ResetAndClose(pair.client);
    ASSERT_TRUE(WaitReadable(pair.server.get(), 20000));
    HandshakeOutcome outcome = RunHandshake(accept_, pair.server.get());
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.slot, nullptr);
    EXPECT_EQ(host_.LogLines(), Lines(AcceptFailedLine(outcome.last_error)));
}

}  // namespace
}  // namespace connection_testing
