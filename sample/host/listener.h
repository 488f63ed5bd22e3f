// The host's two SMTP ports on loopback (plain with STARTTLS, and implicit
// TLS) and one thread per accepted connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "mailbox.h"
#include "module_binding.h"
#include "smtp_session.h"

class Listener {
  public:
    Listener(ModuleBinding& module, const Mailbox& mailbox, SessionSettings settings);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds both ports (0: chosen by the system). False with the reason.
    [[nodiscard]] bool Open(int plain_port, int implicit_port, std::string& error);
    int plain_port() const { return plain_port_; }
    int implicit_port() const { return implicit_port_; }

    // Accepts on both ports in threads of their own until StopAccepting.
    void StartAccepting();
    void StopAccepting();

    // Waits up to grace_seconds for open connections to end, then cuts the
    // rest off and waits as long again. True when none is left.
    [[nodiscard]] bool Finish(int grace_seconds);

  private:
    void AcceptLoop(SOCKET listener, bool implicit_tls);
    void Serve(SOCKET socket, bool implicit_tls);
    [[nodiscard]] bool WaitForSessions(int seconds);

    ModuleBinding& module_;
    const Mailbox& mailbox_;
    SessionSettings plain_settings_;
    SessionSettings implicit_settings_;
    SOCKET plain_listener_;
    SOCKET implicit_listener_;
    int plain_port_ = 0;
    int implicit_port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread plain_thread_;
    std::thread implicit_thread_;

    std::mutex sessions_lock_;
    std::condition_variable sessions_done_;
    std::set<SOCKET> open_sockets_;
    std::set<SOCKET> closed_by_cut_off_;
    int running_sessions_ = 0;
};
