#include "module_fixture.h"

#include "log_tap.h"
#include "tls_peer.h"

namespace connection_testing {

std::vector<std::string> SuccessfulAcceptDebugLines() {
    // The file the peer tests read as well; beside the other fixtures, so
    // that the Win32 build finds it under Wine.
    return testing_support::ReadLines(Fixture("accept_debug_lines.txt"));
}

SSL* NotAHandle() {
    static int marker;
    return reinterpret_cast<SSL*>(&marker);
}

void ModuleTest::SetUp() {
    std::filesystem::create_directories(module_.store());
    std::filesystem::copy_file(Fixture("server_key.pem"), module_.store() / "SERVER.KEY");
    std::filesystem::copy_file(Fixture("server_crt.pem"), module_.store() / "SERVER.CRT");
    ASSERT_TRUE(module_.Load());
    ASSERT_TRUE(TapHostLogs(module_.handle()));
    accept_ = module_.Export<decltype(&SSLaccept)>("SSLaccept");
    connect_ = module_.Export<decltype(&SSLconnect)>("SSLconnect");
    free_ = module_.Export<decltype(&SSLfree)>("SSLfree");
    send_ = module_.Export<decltype(&SSLsend)>("SSLsend");
    recv_ = module_.Export<decltype(&SSLrecv)>("SSLrecv");
    pending_ = module_.Export<decltype(&SSLpending)>("SSLpending");
    ASSERT_TRUE(accept_ && connect_ && free_ && send_ && recv_ && pending_);
    // A store that loads cleanly logs nothing; the tests read only their own
    // lines.
    ASSERT_TRUE(host_.LogLines().empty()) << host_.LogLines().front();
    host_.ClearLogs();
}

}  // namespace connection_testing
