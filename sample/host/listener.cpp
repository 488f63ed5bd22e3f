#include "listener.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>

#include "host_texts.h"
#include "hostbase.h"
#include "net.h"

namespace {

// How often an accepting thread looks at the stop request.
constexpr int kAcceptWaitMs = 200;
// How long an accepting thread rests when descriptors ran out and no
// pending connection could be shed.
constexpr auto kOutOfDescriptorsRest = std::chrono::milliseconds(100);

bool FileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

int WholeSeconds(std::chrono::milliseconds wait) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return seconds < 1 ? 1 : static_cast<int>(seconds);
}

}  // namespace

Listener::Listener(ModuleBinding& module, const Mailbox& mailbox, SessionSettings settings,
                   int max_connections)
    : module_(module),
      mailbox_(mailbox),
      plain_settings_(settings),
      implicit_settings_(settings),
      max_connections_(max_connections),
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

bool Listener::StartAccepting(std::string& error) {
    (void)net::HoldSpareDescriptor();
    if (!watchdog_.Start()) {
        error = "cannot start the watchdog thread";
        return false;
    }
    try {
        plain_thread_ = std::thread(&Listener::AcceptLoop, this, plain_listener_, false);
        implicit_thread_ = std::thread(&Listener::AcceptLoop, this, implicit_listener_, true);
    } catch (const std::system_error& failure) {
        error = std::string("cannot start the accepting threads: ") + failure.what();
        StopAccepting();
        return false;
    }
    return true;
}

void Listener::StopAccepting() {
    stop_ = true;
    if (plain_thread_.joinable()) plain_thread_.join();
    if (implicit_thread_.joinable()) implicit_thread_.join();
}

void Listener::AcceptLoop(SOCKET listener, bool implicit_tls) {
    while (!stop_) {
        SOCKET client = net::kNoSocket;
        net::Accepted got = net::AcceptWithin(listener, kAcceptWaitMs, client);
        if (got == net::Accepted::kExhausted) {
            ShedOnePending(listener, implicit_tls);
            continue;
        }
        if (got != net::Accepted::kSocket) continue;
        // Descriptors are back once the spare is held again.
        if (net::HoldSpareDescriptor()) out_of_descriptors_ = false;
        Admit(client, implicit_tls);
    }
}

void Listener::ShedOnePending(SOCKET listener, bool implicit_tls) {
    // Instead of spinning on a connection that accept cannot take, take it
    // with the spare descriptor, refuse it, and hold the spare again.
    net::ReleaseSpareDescriptor();
    // Logged first: writing the line may take the spare's place for a moment.
    if (!out_of_descriptors_.exchange(true)) WriteLog(-1, host_texts::kOutOfDescriptors);
    SOCKET client = net::kNoSocket;
    bool shed = net::AcceptWithin(listener, 0, client) == net::Accepted::kSocket;
    if (shed) {
        Refuse(client, implicit_tls);
        net::Close(client);
    }
    if (!net::HoldSpareDescriptor() || !shed) std::this_thread::sleep_for(kOutOfDescriptorsRest);
}

void Listener::Admit(SOCKET client, bool implicit_tls) {
    const SessionSettings& settings = implicit_tls ? implicit_settings_ : plain_settings_;
    // Also bounds a send to a client that reads nothing.
    net::SetTimeouts(client, WholeSeconds(settings.timeout));
    bool counted = false;
    try {
        {
            std::lock_guard<std::mutex> hold(sessions_lock_);
            if (running_sessions_ < max_connections_) {
                open_sockets_.insert(client);
                ++running_sessions_;
                counted = true;
            }
        }
        if (!counted) {
            if (!at_cap_.exchange(true)) {
                char line[160];
                std::snprintf(line, sizeof line, host_texts::kConnectionCap, max_connections_);
                WriteLog(-1, line);
            }
            Refuse(client, implicit_tls);
            net::Close(client);
            return;
        }
        at_cap_ = false;
        if (!refuse_threads_file_.empty() && FileExists(refuse_threads_file_))
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        if (!threads_.Run([this, client, implicit_tls] { Serve(client, implicit_tls); }))
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        return;
    } catch (const std::system_error&) {
        WriteLog(-1, host_texts::kNoThread);
    } catch (const std::bad_alloc&) {
        WriteLog(-1, host_texts::kNoMemory);
    }
    Refuse(client, implicit_tls);
    if (counted)
        Forget(client);
    else
        net::Close(client);
}

void Listener::Refuse(SOCKET client, bool implicit_tls) {
    if (implicit_tls) return;
    // Built without the heap: memory may be what ran out.
    const SessionSettings& settings = plain_settings_;
    char reply[320];
    int length =
        std::snprintf(reply, sizeof reply, "421 %s Service not available, closing connection\r\n",
                      settings.host_name.c_str());
    if (length > 0 && static_cast<std::size_t>(length) < sizeof reply)
        (void)net::Send(client, reply, length);
}

void Listener::Serve(SOCKET socket, bool implicit_tls) {
    try {
        const SessionSettings& settings = implicit_tls ? implicit_settings_ : plain_settings_;
        RunSmtpSession(socket, settings, module_, mailbox_, &watchdog_,
                       std::chrono::seconds(WholeSeconds(settings.timeout)));
    } catch (const std::bad_alloc&) {
        WriteLog(-1, host_texts::kNoMemoryInSession);
    }
    Forget(socket);
}

void Listener::Forget(SOCKET socket) {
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
