// Start-up when OpenSSL cannot make a context: the load fails with its line
// and the module keeps nothing it took. A program of its own, since OpenSSL
// reads its configuration once per process.
#include <string>
#include <vector>

#include "store_fixture.h"

namespace startup_testing {
namespace {

using Lines = std::vector<std::string>;

class StartupContextFailureTest : public StoreTest {};

TEST_F(StartupContextFailureTest, LoadFailsLoggedAndGivesWinsockBack) {
    SetEnvironment("OPENSSL_CONF", Fixture("unsatisfiable.cnf").string());
    Put("SERVER.KEY", Fixture("server_key_enc.pem"));
    Put("SERVER.CRT", Fixture("server_crt.pem"));
    WriteProfile("mail.example.test", Scrambled("mail.example.test", SECLAYER_FIXTURE_PASSPHRASE));

    WSADATA details;
    ASSERT_EQ(WSAStartup(0x0101, &details), 0);
    EXPECT_FALSE(module_.Load());
    EXPECT_EQ(host_.LogLines(), Lines{"SSL Support failed, SSL_CTX_new failed"});
    EXPECT_EQ(host_.DebugLines(), Lines{}) << "no key is read without a context";
    EXPECT_EQ(WSACleanup(), 0) << "the test's own use is still counted";
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the failed start-up gave its use back";
}

}  // namespace
}  // namespace startup_testing
