// Keeps the module loaded under every open TLS connection while the host
// reloads it, and bounds the reload: while one is pending, STARTTLS is
// refused for now (the session goes on in plain text), implicit-TLS
// newcomers wait for it, and the open TLS sessions are asked to end: at
// their next command, idle ones after a grace, and any still open at the
// cut-off are ended where they stand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "winapi.h"

class TlsGate {
  public:
    using Clock = std::chrono::steady_clock;

    // How long idle TLS sessions are left at a reload, unless set.
    static constexpr auto kDefaultGrace = std::chrono::seconds(5);
    // When TLS sessions still open at a reload (in the middle of a message
    // or a handshake) are ended, counted from the reload's start; the grace
    // instead when that is longer.
    static constexpr auto kCutOff = std::chrono::seconds(30);
    // How long after the cut-off those still inside the module (a
    // handshake, a receive) have their receiving ended.
    static constexpr auto kForceAfter = std::chrono::seconds(2);
    // How long an implicit-TLS newcomer waits for a reload: longer than
    // the cut-off plus a module load, so that it is served after it.
    static constexpr auto kEntryWait = std::chrono::seconds(90);

    void SetGrace(std::chrono::milliseconds grace);

    enum class Entry { kEntered, kReloading, kUnavailable };
    // A TLS connection on the socket begins. kEntered: it may use the
    // module until Leave. kReloading: a reload is pending (only when
    // wait_for_reload is false; otherwise it waits up to kEntryWait, then
    // kUnavailable). kUnavailable: no module to serve.
    [[nodiscard]] Entry Enter(SOCKET socket, bool wait_for_reload);
    // The TLS connection has ended (its handle freed, or its start failed).
    void Leave(SOCKET socket);

    // What a pending reload asks of an open TLS session.
    enum class Ask { kNothing, kEndAtCommand, kEndIfIdle, kEndNow };
    Ask Asks() const;

    // Closes the gate to new connections, calls closed (without the gate's
    // lock), and waits until none is open: the open ones end as Asks()
    // tells them, and at the cut-off their receiving is ended, so that one
    // blocked inside the module wakes.
    void BeginReload(const std::function<void()>& closed);
    // Opens it again; available false when the module could not be loaded.
    // opening runs under the gate's lock just before: whoever has seen what
    // it reports finds the gate open, and no newcomer goes ahead of it.
    void EndReload(bool available, const std::function<void()>& opening);

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::multiset<SOCKET> open_;
    std::chrono::milliseconds grace_ = kDefaultGrace;
    Clock::time_point reload_start_;
    bool reloading_ = false;
    bool available_ = true;
};
