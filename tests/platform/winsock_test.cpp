// WinSock start-up on POSIX: a process-wide count, the failure seam the
// start-up tests use, and a peer that has gone away never ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "winapi.h"

namespace platform_test {
namespace {

TEST(WinSock, StartupAndCleanupCount) {
    const int before = PlatformWinsockUsers();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(PlatformWinsockUsers(), before + 2);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(PlatformWinsockUsers(), before);
}

TEST(WinSock, CleanupWithoutStartupFails) {
    ASSERT_EQ(PlatformWinsockUsers(), 0);
    SetLastError(0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));
    EXPECT_EQ(PlatformWinsockUsers(), 0);
}

TEST(WinSock, SimulatedFailuresLeaveTheCount) {
    const int before = PlatformWinsockUsers();
    PlatformFailWSAStartup(2);
    WSADATA data;
    EXPECT_NE(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_NE(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(PlatformWinsockUsers(), before);
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0) << "only the next two fail";
    EXPECT_EQ(PlatformWinsockUsers(), before + 1);
    EXPECT_EQ(WSACleanup(), 0);
}

// Writes to a socket whose peer has closed, as a host writes to a client
// that has gone; exits 0 when the write fails with EPIPE.
[[noreturn]] void WriteToClosedPeer() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(3);
    close(ends[1]);
    ssize_t written = write(ends[0], "x", 1);
    std::_Exit(written < 0 && errno == EPIPE ? 0 : 4);
}

void NoteSignal(int) {}

// Each case runs in a fresh process (threadsafe death tests re-run the
// program), since only the first WSAStartup of a process decides.
class WinSockDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WinSockDeathTest, FirstStartupIgnoresDefaultSigpipe) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            WSADATA data;
            if (WSAStartup(MAKEWORD(1, 1), &data) != 0) std::_Exit(2);
            WriteToClosedPeer();
        },
        ::testing::ExitedWithCode(0), "");
}

// A program that has chosen its own SIGPIPE handling keeps it.
TEST_F(WinSockDeathTest, ProgramsOwnSigpipeHandlerStays) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, NoteSignal);
            WSADATA data;
            if (WSAStartup(MAKEWORD(1, 1), &data) != 0) std::_Exit(2);
            struct sigaction now {};
            sigaction(SIGPIPE, nullptr, &now);
            std::_Exit(now.sa_handler == NoteSignal ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// Without WinSock started the write would end the process: the case above
// proves the start-up, not the system, keeps it alive.
TEST_F(WinSockDeathTest, WithoutStartupSigpipeKills) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            WriteToClosedPeer();
        },
        ::testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
}  // namespace platform_test
