// SocketReadableNow with ioctlsocket(FIONREAD), as the post-handshake close
// test uses them, on real loopback connections.
#include <gtest/gtest.h>

#include "loopback.h"
#include "socket_cases.h"
#include "winapi.h"

namespace platform_test {

using namespace loopback_testing;
namespace {

class SocketReadable : public ::testing::TestWithParam<SocketCase> {
  protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        pair_ = MakeLoopbackPair();
        ASSERT_NE(pair_.accepted, INVALID_SOCKET);
    }
    void TearDown() override {
        CloseQuietly(pair_.accepted);
        CloseQuietly(pair_.connected);
        WSACleanup();
    }
    LoopbackPair pair_;
};

TEST_P(SocketReadable, TellsOpenFromDataFromGone) {
    ActAsPeer(pair_, GetParam().action);
    ExpectCloseTestSees(pair_.accepted, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Peer, SocketReadable, ::testing::ValuesIn(kSocketCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket that is not open fails the test instead of looking quiet, so
// that the close test counts it as closed.
TEST(SocketReadableNow, ClosedSocketIsAnError) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    LoopbackPair pair = MakeLoopbackPair();
    ASSERT_NE(pair.accepted, INVALID_SOCKET);
    CloseQuietly(pair.accepted);
    EXPECT_EQ(SocketReadableNow(pair.accepted), SOCKET_ERROR);
    EXPECT_EQ(SocketReadableNow(INVALID_SOCKET), SOCKET_ERROR);
    CloseQuietly(pair.connected);
    WSACleanup();
}

}  // namespace
}  // namespace platform_test
