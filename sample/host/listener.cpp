#include "listener.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "host_texts.h"
#include "hostbase.h"
#include "net.h"

namespace {

// How long an accepting thread rests when descriptors ran out and no
// pending connection could be shed, or waits for one to shed.
constexpr int kOutOfDescriptorsRestMs = 100;
// How long a shedding thread waits for its spare descriptor: with the
// accepting lock held, so briefly.
constexpr int kSpareRetries = 10;
constexpr auto kSpareRetryWait = std::chrono::milliseconds(10);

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
    // Taken over by every accepted socket (it also bounds a send to a
    // client that reads nothing): no call per connection.
    net::SetTimeouts(plain_listener_, WholeSeconds(plain_settings_.timeout));
    net::SetTimeouts(implicit_listener_, WholeSeconds(implicit_settings_.timeout));
    return true;
}

bool Listener::StartAccepting(std::string& error) {
    (void)net::HoldSpareDescriptor();
    if (!watchdog_.Start()) {
        error = "cannot start the watchdog thread";
        return false;
    }
    for (bool implicit_tls : {false, true}) {
        if (!StartAcceptor(implicit_tls)) {
            error = "cannot start the accepting threads";
            StopAccepting();
            return false;
        }
    }
    return true;
}

void Listener::StopAccepting() {
    {
        std::lock_guard<std::mutex> hold(accept_lock_);
        stop_ = true;
    }
    for (SOCKET listener : {plain_listener_, implicit_listener_})
        if (listener != net::kNoSocket) net::StopListening(listener);
    std::unique_lock<std::mutex> hold(accept_lock_);
    accept_ended_.wait(hold, [this] { return accepting_[0] + accepting_[1] == 0; });
}

bool Listener::StartAcceptor(bool implicit_tls) {
    try {
        if (!refuse_threads_file_.empty() && FileExists(refuse_threads_file_)) return false;
        return threads_.Run([this, implicit_tls] { AcceptAndServe(implicit_tls); });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Listener::AcceptAndServe(bool implicit_tls) {
    SOCKET listener = implicit_tls ? implicit_listener_ : plain_listener_;
    int& accepting = accepting_[implicit_tls ? 1 : 0];
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(accept_lock_);
            // Enough threads wait here already: this one waits in the pool.
            if (stop_ || accepting >= kAcceptingThreads) return;
            ++accepting;
        }
        SOCKET client = net::kNoSocket;
        net::Accepted got = net::AcceptNext(listener, client);
        bool last = false;
        {
            std::lock_guard<std::mutex> hold(accept_lock_);
            --accepting;
            last = accepting == 0 && !stop_;
            if (stop_) accept_ended_.notify_all();
        }
        if (got == net::Accepted::kExhausted) {
            ShedWhenPending(listener, implicit_tls);
            continue;
        }
        if (got != net::Accepted::kSocket) continue;
        if (out_of_descriptors_ || shedding_) {
            // A connection accepted while another thread sheds may hold the
            // descriptor freed for the shed one or for the spare: it waits
            // for the shed to end and is refused unless descriptors are
            // back (the spare held again and one more to be had).
            std::lock_guard<std::mutex> hold(spare_lock_);
            if (!net::HoldSpareDescriptor() || !net::DescriptorLeft()) {
                Refuse(client, implicit_tls);
                net::Close(client);
                continue;
            }
            out_of_descriptors_ = false;
        }
        // The port must not be left without a thread in accept while this
        // one serves: without one to take over, this connection is refused
        // and this thread goes on accepting.
        bool thread_had = !last || StartAcceptor(implicit_tls);
        Refusal why = Admit(client, thread_had);
        LogRefusal(why);
        if (why == Refusal::kNone) {
            Serve(client, implicit_tls);
        } else {
            Refuse(client, implicit_tls);
            net::Close(client);
        }
    }
}

void Listener::ShedWhenPending(SOCKET listener, bool implicit_tls) {
    // An accept may take its descriptor before it waits for a connection
    // (Linux does), and then fails at once while none is free, with or
    // without one pending: the spare is spent only on a connection that is
    // there to be shed, since at each release another thread may take its
    // place. Until one comes this thread waits; then it tries its accept
    // again, since descriptors may be back.
    if (net::WaitReadable(listener, 0) <= 0) {
        (void)net::WaitReadable(listener, kOutOfDescriptorsRestMs);
        return;
    }
    bool rest = false;
    {
        std::lock_guard<std::mutex> hold(spare_lock_);
        rest = ShedOnePending(listener, implicit_tls);
    }
    // Rests without the lock, so that the other threads can shed.
    if (rest) std::this_thread::sleep_for(std::chrono::milliseconds(kOutOfDescriptorsRestMs));
}

bool Listener::ShedOnePending(SOCKET listener, bool implicit_tls) {
    // Instead of spinning on a connection that accept cannot take, take it
    // with the spare descriptor, refuse it, and hold the spare again.
    shedding_ = true;
    net::ReleaseSpareDescriptor();
    // Logged first: writing the line may take the spare's place for a moment.
    if (!out_of_descriptors_.exchange(true)) WriteLog(-1, host_texts::kOutOfDescriptors);
    SOCKET client = net::kNoSocket;
    bool shed = net::AcceptWithin(listener, 0, client) == net::Accepted::kSocket;
    if (shed) {
        Refuse(client, implicit_tls);
        net::Close(client);
    }
    // Another thread may have taken the freed descriptor for a moment (a
    // file it opens and closes): the spare waits for it here. A thread
    // that accepted with it waits for this lock and then refuses.
    bool held = net::HoldSpareDescriptor();
    for (int tries = 0; !held && tries < kSpareRetries; ++tries) {
        std::this_thread::sleep_for(kSpareRetryWait);
        held = net::HoldSpareDescriptor();
    }
    shedding_ = false;
    return !held || !shed;
}

Listener::Refusal Listener::Admit(SOCKET client, bool thread_had) {
    try {
        std::lock_guard<std::mutex> hold(sessions_lock_);
        if (running_sessions_ >= max_connections_) return Refusal::kAtCap;
        if (!thread_had) return Refusal::kNoThread;
        open_sockets_.insert(client);
        ++running_sessions_;
    } catch (const std::bad_alloc&) {
        return Refusal::kNoMemory;
    }
    return Refusal::kNone;
}

void Listener::LogRefusal(Refusal why) {
    switch (why) {
        case Refusal::kAtCap:
            if (!at_cap_.exchange(true)) {
                char line[160];
                std::snprintf(line, sizeof line, host_texts::kConnectionCap, max_connections_);
                WriteLog(-1, line);
            }
            return;
        case Refusal::kNoThread:
            at_cap_ = false;
            WriteLog(-1, host_texts::kNoThread);
            return;
        case Refusal::kNoMemory:
            WriteLog(-1, host_texts::kNoMemory);
            return;
        case Refusal::kNone:
            at_cap_ = false;
            return;
    }
}

void Listener::Refuse(SOCKET client, bool implicit_tls) {
    if (implicit_tls) return;
    // Built without the heap: memory may be what ran out.
    const SessionSettings& settings = plain_settings_;
    char reply[320];
    int length = std::snprintf(reply, sizeof reply, host_texts::kNotAvailableReply,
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
    net::Close(socket);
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
        for (SOCKET socket : open_sockets_) net::CutOff(socket);
    }
    return WaitForSessions(grace_seconds);
}
