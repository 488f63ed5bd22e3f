#include "listener.h"

#include <chrono>

#include "net.h"

namespace {

// Bounds a silent client (RFC 5321 asks servers to wait minutes, not hours).
constexpr int kIdleSeconds = 300;
// How often an accepting thread looks at the stop request.
constexpr int kAcceptWaitMs = 200;

}  // namespace

Listener::Listener(ModuleBinding& module, const Mailbox& mailbox, SessionSettings settings)
    : module_(module),
      mailbox_(mailbox),
      plain_settings_(settings),
      implicit_settings_(settings),
      plain_listener_(net::kNoSocket),
      implicit_listener_(net::kNoSocket) {
    plain_settings_.implicit_tls = false;
    implicit_settings_.implicit_tls = true;
}

Listener::~Listener() {
    StopAccepting();
    if (plain_listener_ != net::kNoSocket) net::Close(plain_listener_);
    if (implicit_listener_ != net::kNoSocket) net::Close(implicit_listener_);
}

bool Listener::Open(int plain_port, int implicit_port, std::string& error) {
    plain_listener_ = net::ListenLoopback(plain_port, plain_port_);
    if (plain_listener_ == net::kNoSocket) {
        error = "cannot listen on port " + std::to_string(plain_port) + ": " + net::LastError();
        return false;
    }
    implicit_listener_ = net::ListenLoopback(implicit_port, implicit_port_);
    if (implicit_listener_ == net::kNoSocket) {
        error = "cannot listen on port " + std::to_string(implicit_port) + ": " + net::LastError();
        return false;
    }
    return true;
}

void Listener::StartAccepting() {
    plain_thread_ = std::thread(&Listener::AcceptLoop, this, plain_listener_, false);
    implicit_thread_ = std::thread(&Listener::AcceptLoop, this, implicit_listener_, true);
}

void Listener::StopAccepting() {
    stop_ = true;
    if (plain_thread_.joinable()) plain_thread_.join();
    if (implicit_thread_.joinable()) implicit_thread_.join();
}

void Listener::AcceptLoop(SOCKET listener, bool implicit_tls) {
    while (!stop_) {
        SOCKET client = net::AcceptWithin(listener, kAcceptWaitMs);
        if (client == net::kNoSocket) continue;
        net::SetTimeouts(client, kIdleSeconds);
        {
            std::lock_guard<std::mutex> hold(sessions_lock_);
            open_sockets_.insert(client);
            ++running_sessions_;
        }
        std::thread(&Listener::Serve, this, client, implicit_tls).detach();
    }
}

void Listener::Serve(SOCKET socket, bool implicit_tls) {
    RunSmtpSession(socket, implicit_tls ? implicit_settings_ : plain_settings_, module_, mailbox_);
    std::lock_guard<std::mutex> hold(sessions_lock_);
    // Closed under the lock, so that Finish never cuts off a reused number.
    open_sockets_.erase(socket);
    if (closed_by_cut_off_.erase(socket) == 0) net::Close(socket);
    --running_sessions_;
    sessions_done_.notify_all();
}

bool Listener::WaitForSessions(int seconds) {
    std::unique_lock<std::mutex> hold(sessions_lock_);
    return sessions_done_.wait_for(hold, std::chrono::seconds(seconds),
                                   [this] { return running_sessions_ == 0; });
}

bool Listener::Finish(int grace_seconds) {
    if (WaitForSessions(grace_seconds)) return true;
    {
        std::lock_guard<std::mutex> hold(sessions_lock_);
        for (SOCKET socket : open_sockets_)
            if (net::CutOff(socket)) closed_by_cut_off_.insert(socket);
    }
    return WaitForSessions(grace_seconds);
}
