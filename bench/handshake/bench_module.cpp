#include "bench_module.h"

#include <chrono>
#include <filesystem>
#include <utility>

namespace handshake_bench {

using connection_testing::ConnectedPair;
using connection_testing::Connection;
using connection_testing::Fixture;
using connection_testing::TlsClient;

LoadedModule& Module() {
    static LoadedModule loaded;
    return loaded;
}

bool LoadModule() {
    LoadedModule& loaded = Module();
    std::error_code failed;
    std::filesystem::create_directories(loaded.module.store(), failed);
    std::filesystem::copy_file(Fixture("server_key.pem"), loaded.module.store() / "SERVER.KEY",
                               failed);
    if (failed) return false;
    std::filesystem::copy_file(Fixture("server_crt.pem"), loaded.module.store() / "SERVER.CRT",
                               failed);
    if (failed || !loaded.module.Load()) return false;
    loaded.host.SetDebug(false);
    loaded.accept = loaded.module.Export<decltype(&SSLaccept)>("SSLaccept");
    loaded.free = loaded.module.Export<decltype(&SSLfree)>("SSLfree");
    loaded.send = loaded.module.Export<decltype(&SSLsend)>("SSLsend");
    loaded.recv = loaded.module.Export<decltype(&SSLrecv)>("SSLrecv");
    return loaded.accept && loaded.free && loaded.send && loaded.recv;
}

PeerThread::PeerThread() : thread_([this] { Run(); }) {}

PeerThread::~PeerThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PeerThread::Start(std::function<bool()> job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        done_ = false;
    }
    changed_.notify_all();
}

bool PeerThread::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return result_;
}

void PeerThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || job_; });
        if (stop_) return;
        std::function<bool()> job = std::exchange(job_, nullptr);
        lock.unlock();
        bool result = job();
        lock.lock();
        result_ = result;
        done_ = true;
        changed_.notify_all();
    }
}

namespace {

// Marks the client's end closed in good order, as a client ending after a
// quiet close does: freed otherwise, OpenSSL takes the connection for a
// broken one and makes the session it shares with later clients unusable.
void EndClientQuietly(TlsClient& client) {
    SSL_set_shutdown(client.ssl(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

// The client's whole handshake, its last flight sent.
std::function<bool()> ClientHandshake(TlsClient& client) {
    return [&client] { return client.Handshake() && client.Flush(); };
}

// SSLaccept while the peer runs the client; a failed accept closes the
// server's end so that the client does not wait for its time-out.
SSL* AcceptWithPeer(PeerThread& peer, TlsClient& client, Connection& pair) {
    peer.Start(ClientHandshake(client));
    SSL* handle = nullptr;
    int result = Module().accept(&handle, pair.server.get());
    if (result != 0) pair.server.Close();
    bool client_ok = peer.Wait();
    if (result == 0 && !client_ok) {
        Module().free(handle, 0);
        handle = nullptr;
    }
    return result == 0 ? handle : nullptr;
}

}  // namespace

HandshakeResult AcceptOne(PeerThread& peer, SSL_CTX* client_context, SSL_SESSION* session) {
    Connection pair = ConnectedPair();
    TlsClient client(pair.client.get(), client_context);
    if (session) SSL_set_session(client.ssl(), session);
    HandshakeResult outcome;
    auto start = std::chrono::steady_clock::now();
    SSL* handle = AcceptWithPeer(peer, client, pair);
    Module().free(handle, 0);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.ok = handle != nullptr;
    outcome.resumed = SSL_session_reused(client.ssl()) == 1;
    EndClientQuietly(client);
    return outcome;
}

SSL_SESSION* PrimeSession(PeerThread& peer, SSL_CTX* client_context) {
    LiveConnection live(peer, client_context);
    if (!live.ok()) return nullptr;
    // TLS 1.3 tickets follow the handshake; the client takes them in while
    // it reads the byte behind them.
    if (Module().send(live.handle(), 0, "x", 1) != 1 || live.client().Read(1) != "x")
        return nullptr;
    return SSL_get1_session(live.client().ssl());
}

LiveConnection::LiveConnection(PeerThread& peer, SSL_CTX* client_context)
    : pair_(ConnectedPair()), client_(pair_.client.get(), client_context) {
    handle_ = AcceptWithPeer(peer, client_, pair_);
}

LiveConnection::~LiveConnection() {
    Module().free(handle_, 0);
    EndClientQuietly(client_);
}

}  // namespace handshake_bench
