// A generated store served by a freshly loaded module: the wizard's profile
// values written, a module copy loaded over the store, and a handshake by a
// client that verifies the server's certificate against SERVER.CRT.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <future>
#include <string>

#include "generated_store.h"
#include "loopback.h"
#include "profile.h"
#include "scramble.h"
#include "socket_limits.h"
#include "test_support.h"

namespace {

using AcceptFn = int(WINAPI*)(SSL**, SOCKET);
using SendFn = int(WINAPI*)(SSL*, DWORD, const void*, int);
using FreeFn = void(WINAPI*)(SSL*, DWORD);

// Bounds every receive on both sockets, so a peer that stalls makes the test fail instead of
// hanging it.
constexpr int kTimeoutSeconds = 30;
constexpr char kGreeting[] = "220 ready";

// The defaults stand for failure: -1 is not X509_V_OK, so a client that returns early during its
// set-up fails the expectations.
struct ClientView {
    bool handshake = false;
    long verify_result = -1;
    std::string received;
};

// Trusts exactly the generated certificate and checks the host name.
ClientView RunVerifyingClient(SOCKET socket, const std::string& certificate_pem,
                              const std::string& host_name) {
    ClientView view;
    SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    // The memory BIO reads from the string without copying it, so certificate_pem has to outlive
    // pem.
    BioPtr pem(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
    X509Ptr anchor(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
    if (!context || !anchor ||
        !X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), anchor.get()))
        return view;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SslPtr connection(SSL_new(context.get()));
    // The name must be set before SSL_connect: it then counts as part of verification, and a
    // certificate for another host ends the handshake.
    if (!connection || !SSL_set1_host(connection.get(), host_name.c_str()) ||
        SSL_set_fd(connection.get(), static_cast<int>(socket)) != 1)
        return view;
    view.handshake = SSL_connect(connection.get()) == 1;
    // Read even after a failed handshake, so that the test can print why the certificate was
    // refused.
    view.verify_result = SSL_get_verify_result(connection.get());
    if (view.handshake) {
        char buffer[64] = {};
        int got = SSL_read(connection.get(), buffer, sizeof buffer - 1);
        if (got > 0) view.received.assign(buffer, static_cast<std::size_t>(got));
    }
    return view;
}

class EndToEnd : public testing::TestWithParam<const char*> {
  protected:
    testing_support::HostDir host;
    testing_support::ModuleCopy module;
};

TEST_P(EndToEnd, LoadedModuleServesTheGeneratedIdentityToAVerifyingClient) {
    certgen_test::Inputs inputs;
    inputs.password = GetParam();
    // The key's password and the scrambled one in the profile must be the same, and both have to
    // be on disk before Load, because start-up reads the store.
    ASSERT_EQ(certgen_test::Generate(module.dir(), inputs), 1);
    char scrambled[500] = {};
    ScrambleProfileData(inputs.host_name.c_str(), inputs.password.c_str(), scrambled);
    ASSERT_TRUE(
        WriteProfileValue(module.dir().c_str(), ProfileKey::HostName, inputs.host_name.c_str()));
    ASSERT_TRUE(WriteProfileValue(module.dir().c_str(), ProfileKey::ProfileData, scrambled));
    ASSERT_TRUE(module.Load());
    auto accept = module.Export<AcceptFn>("SSLaccept");
    auto send = module.Export<SendFn>("SSLsend");
    auto release = module.Export<FreeFn>("SSLfree");
    ASSERT_TRUE(accept && send && release);

    std::string certificate = testing_support::ReadFile(module.store() / "SERVER.CRT");
    WSADATA details;
    ASSERT_EQ(WSAStartup(0x0101, &details), 0);
    loopback_testing::LoopbackPair pair = loopback_testing::MakeLoopbackPair();
    ASSERT_NE(pair.accepted, INVALID_SOCKET);
    testing_support::LimitSocketWaits(pair.accepted, SO_RCVTIMEO, kTimeoutSeconds);
    testing_support::LimitSocketWaits(pair.connected, SO_RCVTIMEO, kTimeoutSeconds);
    // accept blocks this thread, so the client needs one of its own; a deferred task would not
    // start before client.get(). std::async copies the certificate and the host name for it.
    auto client = std::async(std::launch::async, RunVerifyingClient, pair.connected, certificate,
                             inputs.host_name);
    SSL* handle = nullptr;
    int accepted = accept(&handle, pair.accepted);
    if (accepted == 0) {
        // Sends 9 bytes, without the terminating zero, so that the received string can equal
        // kGreeting.
        send(handle, 0, kGreeting, static_cast<int>(sizeof kGreeting - 1));
        release(handle, 0);
    }
    // Closing the server's end first releases a client still waiting after a failed accept. The
    // client's own socket must stay open until get() has returned.
    loopback_testing::CloseQuietly(pair.accepted);
    ClientView view = client.get();
    loopback_testing::CloseQuietly(pair.connected);
    WSACleanup();

    // Checked only after the client has been joined and the sockets closed, so a failure cannot
    // skip the clean-up.
    EXPECT_EQ(accepted, 0) << testing::PrintToString(host.LogLines());
    EXPECT_TRUE(view.handshake);
    EXPECT_EQ(view.verify_result, X509_V_OK) << X509_verify_cert_error_string(view.verify_result);
    EXPECT_EQ(view.received, kGreeting);
}

INSTANTIATE_TEST_SUITE_P(Passwords, EndToEnd, testing::Values("e2e-pass", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The first character of an empty password is its terminating zero,
                             // which selects "EmptyPassword".
                             return std::string(*info.param ? "WithPassword" : "EmptyPassword");
                         });

}  // namespace
