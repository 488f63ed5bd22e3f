// SocketReadableNow while signals keep interrupting its poll: however many
// interruptions come in a row, the answer is the socket's state, never a
// failure that the close test would take for a closed connection. This
// program's own poll stands in front of the C library's and fails with EINTR
// as often as a test asks, as a storm of signals would make it fail.
#include <dlfcn.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "loopback.h"
#include "winapi.h"

namespace {

std::atomic<int> g_interruptions_left{0};
std::atomic<int> g_polls{0};

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
    using PollFn = int (*)(struct pollfd*, nfds_t, int);
    static const auto real = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
    ++g_polls;
    if (g_interruptions_left > 0) {
        --g_interruptions_left;
        errno = EINTR;
        return -1;
    }
    return real(fds, count, timeout);
}

namespace platform_test {

using namespace loopback_testing;
namespace {

struct InterruptedCase {
    const char* name;
    int interruptions;
    bool data_waiting;
};

const InterruptedCase kInterrupted[] = {
    {"Once_Quiet", 1, false}, {"Once_Data", 1, true},          {"Eight_Quiet", 8, false},
    {"Nine_Data", 9, true},   {"Thousand_Quiet", 1000, false}, {"Thousand_Data", 1000, true},
};

class InterruptedPoll : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedPoll, AnswersTheSocketsStateAfterTheLastInterruption) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    LoopbackPair pair = MakeLoopbackPair();
    ASSERT_NE(pair.accepted, INVALID_SOCKET);
    if (GetParam().data_waiting) {
        ASSERT_TRUE(SendText(pair.connected, "EHLO client.example\r\n"));
        ASSERT_TRUE(WaitReadable(pair.accepted, 10000));
    }

    g_polls = 0;
    g_interruptions_left = GetParam().interruptions;
    const int readable = SocketReadableNow(pair.accepted);
    const int interruptions_unused = g_interruptions_left.exchange(0);

    EXPECT_EQ(readable, GetParam().data_waiting ? 1 : 0);
    EXPECT_EQ(interruptions_unused, 0);
    EXPECT_EQ(g_polls.load(), GetParam().interruptions + 1);
    CloseQuietly(pair.accepted);
    CloseQuietly(pair.connected);
    WSACleanup();
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPoll, ::testing::ValuesIn(kInterrupted),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform_test
