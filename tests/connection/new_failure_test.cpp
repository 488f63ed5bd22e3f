// When SSL_new gives no handle. The calls run in this process without the
// module's start-up, so there is no shared TLS context and OpenSSL's own
// SSL_new refuses, queuing its reason: the one failure of the handshake
// calls that comes before any handle exists.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_tap.h"
#include "loopback.h"
#include "seclayer.h"
#include "startup.h"
#include "test_support.h"

namespace connection_testing {
namespace {

struct NewFailureCase {
    const char* name;
    decltype(&SSLaccept) call;
    std::vector<std::string> debug_lines;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const NewFailureCase& row, std::ostream* out) {
    *out << row.name;
}

class HandleNotMade : public ::testing::TestWithParam<NewFailureCase> {
  protected:
    testing_support::HostDir host_;
};

// The same code is logged and set, the slot is overwritten with null, and
// the host's socket stays open.
TEST_P(HandleNotMade, LogsTheSetFdTextWithTheQueuedCodeAndLeavesTheSlotNull) {
    ASSERT_EQ(SharedTlsContext(), nullptr);
    // The module's code is this program's here: its log calls are tapped.
#ifdef _WIN32
    ASSERT_TRUE(TapHostLogs(GetModuleHandleA(nullptr)));
#else
    ASSERT_TRUE(TapHostLogs(nullptr));
#endif
    // An older entry on this thread is not the one reported.
    ERR_raise(ERR_LIB_SSL, SSL_R_HTTP_REQUEST);
    Connection pair = ConnectedPair();
    static int marker;
    SSL* slot = reinterpret_cast<SSL*>(&marker);
    SetLastError(12345);

    const int result = GetParam().call(&slot, pair.server.get());
    const DWORD last_error = GetLastError();

    const auto code = static_cast<DWORD>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NULL_SSL_CTX));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(last_error, code) << std::hex << last_error;
    EXPECT_EQ(host_.LogLines(), std::vector<std::string>{"Error A0000C3 from SSL_set_fd"});
    EXPECT_EQ(host_.DebugLines(), GetParam().debug_lines);
    // Exactly one entry was taken from the queue.
    EXPECT_EQ(ERR_get_error(), 0u);

    ASSERT_TRUE(SendAll(pair.server.get(), "421 plain"));
    EXPECT_EQ(ReceiveUpTo(pair.client.get(), 9), "421 plain");
}

INSTANTIATE_TEST_SUITE_P(Calls, HandleNotMade,
                         ::testing::Values(NewFailureCase{"Accept",
                                                          &SSLaccept,
                                                          {"SSL Debug:  Before SSL_new",
                                                           "SSL Debug:  After SSL_new"}},
                                           NewFailureCase{"Connect", &SSLconnect, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace connection_testing
