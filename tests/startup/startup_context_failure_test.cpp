// Start-up when OpenSSL cannot make a context: the load fails with its line
// and the module keeps nothing it took. A program of its own, since OpenSSL
// reads its configuration once per process. The configuration that makes it
// fail comes through OPENSSL_CONF, which only the POSIX module reads: the
// Win32 module reads no configuration file at all.
#include <string>
#include <vector>

#include "store_fixture.h"

namespace startup_testing {
namespace {

using Lines = std::vector<std::string>;

class StartupContextFailureTest : public StoreTest {
  protected:
    void SetUp() override {
        SetEnvironment("OPENSSL_CONF", Fixture("unsatisfiable.cnf").string());
        Put("SERVER.KEY", Fixture("server_key_enc.pem"));
        Put("SERVER.CRT", Fixture("server_crt.pem"));
        WriteProfile("mail.example.test",
                     Scrambled("mail.example.test", SECLAYER_FIXTURE_PASSPHRASE));
    }
};

#ifdef _WIN32
TEST_F(StartupContextFailureTest, Win32ReadsNoConfigurationFile) {
    EXPECT_TRUE(module_.Load());
    EXPECT_EQ(host_.LogLines(), Lines{});
    EXPECT_EQ(host_.DebugLines(), Lines{"SSL:  In password callback"}) << "the key was read";
}
#else
TEST_F(StartupContextFailureTest, LoadFailsLoggedAndGivesWinsockBack) {
    WSADATA details;
    ASSERT_EQ(WSAStartup(0x0101, &details), 0);
    EXPECT_FALSE(module_.Load());
    EXPECT_EQ(host_.LogLines(), Lines{"SSL Support failed, SSL_CTX_new failed"});
    EXPECT_EQ(host_.DebugLines(), Lines{}) << "no key is read without a context";
    EXPECT_EQ(WSACleanup(), 0) << "the test's own use is still counted";
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the failed start-up gave its use back";
}
#endif

}  // namespace
}  // namespace startup_testing
