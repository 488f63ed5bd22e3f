// The close test on descriptors at or above FD_SETSIZE, which a host with
// many connections hands over and which select cannot take.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include "loopback.h"
#include "socket_cases.h"
#include "winapi.h"

namespace platform_test {

using namespace loopback_testing;
namespace {

constexpr int kHighDescriptor = FD_SETSIZE + 100;

// Raises the soft descriptor limit far enough for kHighDescriptor.
bool AllowHighDescriptor() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur > static_cast<rlim_t>(kHighDescriptor)) return true;
    if (limit.rlim_max <= static_cast<rlim_t>(kHighDescriptor)) return false;
    limit.rlim_cur = kHighDescriptor + 1;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class HighSocketReadable : public ::testing::TestWithParam<SocketCase> {
  protected:
    void SetUp() override {
        if (!AllowHighDescriptor()) GTEST_SKIP() << "descriptor limit too low";
        pair_ = MakeLoopbackPair();
        ASSERT_NE(pair_.accepted, INVALID_SOCKET);
        ASSERT_EQ(dup2(pair_.accepted, kHighDescriptor), kHighDescriptor);
        close(pair_.accepted);
        pair_.accepted = kHighDescriptor;
    }
    void TearDown() override {
        CloseQuietly(pair_.accepted);
        CloseQuietly(pair_.connected);
    }
    LoopbackPair pair_;
};

TEST_P(HighSocketReadable, TellsOpenFromDataFromGone) {
    ActAsPeer(pair_, GetParam().action);
    ExpectCloseTestSees(pair_.accepted, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Peer, HighSocketReadable, ::testing::ValuesIn(kSocketCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform_test
