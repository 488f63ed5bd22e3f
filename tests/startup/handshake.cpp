/*
 * Stages one TLS handshake between the module under test and an OpenSSL client, and reports what
 * the client saw. ServedTo fetches the module's accept and free calls, makes a loopback pair and
 * runs RunClient on a second thread while the accept call blocks its own. A promise tells the
 * client when the server side has returned; only then does the client let go of its connection and
 * hand back its result. The two sides must agree on whether the handshake worked.
 */
#include "handshake.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <future>

#include "loopback.h"
#include "socket_limits.h"

namespace startup_testing {
namespace {

using AcceptFn = int(WINAPI*)(SSL**, SOCKET);
using FreeFn = void(WINAPI*)(SSL*, DWORD);

constexpr int kTimeoutSeconds = 30;

// Bounds every read and write of a handshake that goes wrong.
void LimitWaits(SOCKET socket) {
    testing_support::LimitSocketWaits(socket, SO_RCVTIMEO, kTimeoutSeconds);
    testing_support::LimitSocketWaits(socket, SO_SNDTIMEO, kTimeoutSeconds);
}

// A missing certificate gives a non-empty text, because an empty name means a failed handshake to
// ServedTo. The get1 call hands over a reference, hence X509_free.
std::string CommonName(SSL* connection) {
    X509* peer = SSL_get1_peer_certificate(connection);
    if (peer == nullptr) return "(no certificate)";
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
    X509_free(peer);
    return name;
}

// The client side; it stays connected until the server side has returned,
// so that the module's close test sees a live peer.
Served RunClient(SOCKET socket, std::shared_future<void> server_done,
                 std::filesystem::path trusted_root) {
    Served served;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return served;
    // Set explicitly so that a level from OpenSSL's configuration does not decide what this client
    // accepts.
    SSL_CTX_set_security_level(context, 1);
    if (!trusted_root.empty() &&
        SSL_CTX_load_verify_locations(context, trusted_root.string().c_str(), nullptr) != 1)
        ADD_FAILURE() << "cannot read " << trusted_root;
    SSL* connection = SSL_new(context);
    // A failure at any of these steps leaves the defaults in place, with an empty name. SSL_set_fd
    // does not pass on ownership of the socket; ServedTo closes it.
    if (connection != nullptr && SSL_set_fd(connection, static_cast<int>(socket)) == 1 &&
        SSL_connect(connection) == 1) {
        served.common_name = CommonName(connection);
        // On the client side the chain holds the server's own certificate.
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(connection);
        served.certificates = chain != nullptr ? sk_X509_num(chain) : 0;
        served.verified = !trusted_root.empty() && SSL_get_verify_result(connection) == X509_V_OK;
    }
    server_done.wait_for(std::chrono::seconds(kTimeoutSeconds));
    SSL_free(connection);
    SSL_CTX_free(context);
    return served;
}

}  // namespace

Served ServedTo(const testing_support::ModuleCopy& module,
                const std::filesystem::path& trusted_root) {
    auto accept = module.Export<AcceptFn>("SSLaccept");
    auto release = module.Export<FreeFn>("SSLfree");
    if (accept == nullptr || release == nullptr) {
        ADD_FAILURE() << "no connection calls exported";
        return {};
    }
    WSADATA details;
    if (WSAStartup(0x0101, &details) != 0) {
        ADD_FAILURE() << "WSAStartup";
        return {};
    }
    loopback_testing::LoopbackPair pair = loopback_testing::MakeLoopbackPair();
    Served served;
    if (pair.accepted == INVALID_SOCKET) {
        ADD_FAILURE() << "no loopback pair";
    } else {
        LimitWaits(pair.accepted);
        LimitWaits(pair.connected);
        std::promise<void> server_done;
        std::shared_future<void> done = server_done.get_future().share();
        // The client needs a thread of its own: a deferred launch would start it only at get(),
        // after the accept call had waited for a peer.
        std::future<Served> client =
            std::async(std::launch::async, RunClient, pair.connected, done, trusted_root);
        SSL* handle = nullptr;
        int result = accept(&handle, pair.accepted);
        // Must come before client.get(), or both threads would wait for each other until the
        // client's 30 seconds ran out.
        server_done.set_value();
        // A failed server side may leave the client waiting for data.
        if (result != 0) loopback_testing::CloseQuietly(pair.accepted);
        served = client.get();
        if (result == 0) {
            release(handle, 0);
            loopback_testing::CloseQuietly(pair.accepted);
        }
        loopback_testing::CloseQuietly(pair.connected);
        EXPECT_EQ(result == 0, !served.common_name.empty()) << "server and client disagree";
        // The server side decides: whatever the client saw of a handshake that failed there is
        // dropped.
        if (result != 0) served = Served{};
    }
    WSACleanup();
    return served;
}

std::string ServedCommonName(const testing_support::ModuleCopy& module) {
    return ServedTo(module).common_name;
}

}  // namespace startup_testing
