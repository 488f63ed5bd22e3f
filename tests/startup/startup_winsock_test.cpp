// Start-up's use of WinSock: taken at load, given back at unload, and a
// WinSock that cannot start fails the load. A program of its own, since the
// count is per process.
#include <string>
#include <vector>

#include "hostbase.h"
#include "store_fixture.h"
#include "string_ids.h"

namespace startup_testing {
namespace {

using Lines = std::vector<std::string>;

class StartupTest : public StoreTest {};

// The WinSock use start-up takes is given back at unload, and only then.
TEST_F(StartupTest, UnloadGivesWinsockBack) {
    WSADATA details;
    ASSERT_EQ(WSAStartup(0x0101, &details), 0);
    ASSERT_TRUE(module_.Load());
    module_.Unload();
    EXPECT_EQ(WSACleanup(), 0) << "the test's own use is still counted";
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the module's use was given back";
}

TEST_F(StartupTest, WinsockFailureFailsTheLoadWithHostText86) {
#ifdef _WIN32
    GTEST_SKIP() << "Win32 offers no way to make WSAStartup fail";
#else
    std::string text = GetString(string_ids::kWinsockFailed, string_ids::kShortLimit);
    ASSERT_FALSE(text.empty());
    Put("SERVER.KEY", Fixture("server_key_enc.pem"));
    PlatformFailWSAStartup(1);
    EXPECT_FALSE(module_.Load());
    EXPECT_EQ(host_.LogLines(), Lines{text});
    EXPECT_EQ(host_.DebugLines(), Lines{}) << "nothing after WinSock is done";
    EXPECT_EQ(PlatformWinsockUsers(), 0);
#endif
}

}  // namespace
}  // namespace startup_testing
