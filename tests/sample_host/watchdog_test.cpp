// The sample host's watchdog on real loopback sockets: a socket's
// receiving direction ends at its deadline and not before, whatever later
// or earlier deadlines are armed beside it, and a released socket is left
// alone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net.h"
#include "watchdog.h"

namespace {

using Clock = Watchdog::Clock;
using std::chrono::milliseconds;

// Upper bound for what a test waits for; never reached when all is well.
constexpr int kBoundMs = 20000;

// A connected pair on loopback; the host's end is the accepted one.
struct Pair {
    SOCKET client = net::kNoSocket;
    SOCKET host = net::kNoSocket;
    ~Pair() {
        if (client != net::kNoSocket) net::Close(client);
        if (host != net::kNoSocket) net::Close(host);
    }
};

class WatchdogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(net::Startup());
        listener_ = net::ListenLoopback(0, port_);
        ASSERT_NE(listener_, net::kNoSocket);
    }
    void TearDown() override {
        if (listener_ != net::kNoSocket) net::Close(listener_);
        net::Cleanup();
    }

    std::unique_ptr<Pair> Connect() {
        auto pair = std::make_unique<Pair>();
        std::string error;
        pair->client = net::ConnectTo("127.0.0.1", port_, error);
        EXPECT_NE(pair->client, net::kNoSocket) << error;
        EXPECT_EQ(net::AcceptWithin(listener_, kBoundMs, pair->host), net::Accepted::kSocket);
        return pair;
    }

    // Whether the host's end reads its end (the watchdog ended it) within
    // timeout_ms; the client never sends anything.
    static bool EndedWithin(const Pair& pair, int timeout_ms) {
        if (net::WaitReadable(pair.host, timeout_ms) <= 0) return false;
        char byte = 0;
        return net::Recv(pair.host, &byte, 1) == 0;
    }

    SOCKET listener_ = net::kNoSocket;
    int port_ = 0;
};

// An earlier deadline armed after later ones must still be kept: the
// watching thread sleeps until the nearest deadline it knows of.
TEST_F(WatchdogTest, EachSocketEndsAtItsOwnDeadline) {
    Watchdog watchdog;
    ASSERT_TRUE(watchdog.Start());
    auto far = Connect();
    auto near = Connect();
    auto same = Connect();
    auto now = Clock::now();
    Watchdog::Armed far_armed(&watchdog, far->host, now + std::chrono::hours(1));
    Watchdog::Armed same_armed(&watchdog, same->host, now + std::chrono::hours(1));
    Watchdog::Armed near_armed(&watchdog, near->host, now + milliseconds(200));
    EXPECT_FALSE(EndedWithin(*near, 100)) << "ended before its deadline";
    EXPECT_TRUE(EndedWithin(*near, kBoundMs)) << "the earlier deadline was missed";
    EXPECT_FALSE(EndedWithin(*far, 0));
    EXPECT_FALSE(EndedWithin(*same, 0));
}

// Released before its deadline, a socket is not touched: its number may be
// another connection's by then.
TEST_F(WatchdogTest, AReleasedSocketIsLeftAlone) {
    Watchdog watchdog;
    ASSERT_TRUE(watchdog.Start());
    auto released = Connect();
    auto kept = Connect();
    auto now = Clock::now();
    { Watchdog::Armed first(&watchdog, released->host, now + milliseconds(100)); }
    Watchdog::Armed second(&watchdog, kept->host, now + milliseconds(300));
    EXPECT_TRUE(EndedWithin(*kept, kBoundMs));
    EXPECT_FALSE(EndedWithin(*released, 0));
}

}  // namespace
