// The module as a host sees it, loaded once for all benchmarks, and the
// moves that one connection makes between the module and an OpenSSL peer.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "loopback.h"
#include "seclayer.h"
#include "test_support.h"
#include "tls_peer.h"

namespace handshake_bench {

struct LoadedModule {
    testing_support::HostDir host;  // first: the module logs into it
    testing_support::ModuleCopy module;
    decltype(&SSLaccept) accept = nullptr;
    decltype(&SSLfree) free = nullptr;
    decltype(&SSLsend) send = nullptr;
    decltype(&SSLrecv) recv = nullptr;
};

// Loads the module over a store of the connection fixtures, with the host's
// debug log off as in production. False when anything is missing.
[[nodiscard]] bool LoadModule();
LoadedModule& Module();

// Runs one job at a time on a thread of its own, so that a peer can answer
// while the benchmark's thread is inside a blocking module call, without a
// thread start per connection.
class PeerThread {
  public:
    PeerThread();
    ~PeerThread();
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;
    void Start(std::function<bool()> job);
    // The job's result, once it has ended.
    bool Wait();

  private:
    void Run();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool()> job_;
    bool done_ = true;
    bool result_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is set
};

struct HandshakeResult {
    bool ok = false;
    bool resumed = false;
    double seconds = 0;  // SSLaccept's start to SSLfree's end
};

// One fresh loopback connection: SSLaccept against a client on the shared
// client context, offering the session when there is one, then SSLfree.
HandshakeResult AcceptOne(PeerThread& peer, SSL_CTX* client_context, SSL_SESSION* session);

// A session for the client to offer, from one handshake whose client read
// past the server's tickets; null on failure.
SSL_SESSION* PrimeSession(PeerThread& peer, SSL_CTX* client_context);

// An established connection for the data benchmarks: the module's handle
// on one end, the OpenSSL client on the other, freed at the end of scope.
class LiveConnection {
  public:
    LiveConnection(PeerThread& peer, SSL_CTX* client_context);
    ~LiveConnection();
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;
    bool ok() const { return handle_ != nullptr; }
    SSL* handle() const { return handle_; }
    SOCKET server_socket() const { return pair_.server.get(); }
    connection_testing::TlsClient& client() { return client_; }

  private:
    connection_testing::Connection pair_;
    connection_testing::TlsClient client_;
    SSL* handle_ = nullptr;
};

}  // namespace handshake_bench
