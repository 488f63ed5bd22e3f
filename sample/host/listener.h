// The host's two SMTP ports on loopback (plain with STARTTLS, and implicit
// TLS) and one thread per accepted connection, up to a cap. The threads
// wait in accept themselves and serve what they accept, so that no
// connection is handed from thread to thread; a thread whose connection
// has ended goes back to accepting while few others wait there. A connection that cannot be
// served (over the cap, no thread, no memory, no descriptor) is refused
// alone: "421" on the plain port, a close on the implicit-TLS port, where
// plain text would be garbage to the client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "connection_threads.h"
#include "mailbox.h"
#include "module_binding.h"
#include "smtp_session.h"
#include "watchdog.h"

class Listener {
  public:
    // Finished connection threads kept waiting for the next connection.
    static constexpr std::size_t kWaitingThreads = 16;
    // Threads that wait in accept on each port; one more is started when
    // the last of them takes a connection.
    static constexpr int kAcceptingThreads = 4;

    Listener(ModuleBinding& module, const Mailbox& mailbox, SessionSettings settings,
             int max_connections);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds both ports (0: chosen by the system). False with the reason.
    [[nodiscard]] bool Open(int plain_port, int implicit_port, std::string& error);
    int plain_port() const { return plain_port_; }
    int implicit_port() const { return implicit_port_; }

    // For tests: while the file exists, starting a connection's thread
    // fails as it does when the system has no thread to give.
    void RefuseThreadsWhileExists(std::string file) { refuse_threads_file_ = std::move(file); }

    // Accepts on both ports until StopAccepting. False with the reason
    // when the first accepting threads could not be started.
    [[nodiscard]] bool StartAccepting(std::string& error);
    // Once it returns, no thread accepts any more (connections accepted
    // before go on).
    void StopAccepting();

    // Waits up to grace_seconds for open connections to end, then cuts the
    // rest off and waits as long again. True when none is left.
    [[nodiscard]] bool Finish(int grace_seconds);

  private:
    [[nodiscard]] bool StartAcceptor(bool implicit_tls);
    void AcceptAndServe(bool implicit_tls);
    // Why a connection is not served.
    enum class Refusal { kNone, kAtCap, kNoThread, kNoMemory };
    // Counts the connection for this thread to serve, or says why not
    // (then it is not counted and the caller refuses it).
    [[nodiscard]] Refusal Admit(SOCKET client, bool thread_had);
    // Logs a refusal, the cap's once per episode.
    void LogRefusal(Refusal why);
    void Refuse(SOCKET client, bool implicit_tls);
    // Descriptors ran out: sheds the connection pending, or waits a moment
    // for one.
    void ShedWhenPending(SOCKET listener, bool implicit_tls);
    // Called with spare_lock_ held. True when the caller should rest
    // before the next accept: nothing could be shed.
    [[nodiscard]] bool ShedOnePending(SOCKET listener, bool implicit_tls);
    void Serve(SOCKET socket, bool implicit_tls);
    void Forget(SOCKET socket);
    [[nodiscard]] bool WaitForSessions(int seconds);

    ModuleBinding& module_;
    const Mailbox& mailbox_;
    SessionSettings plain_settings_;
    SessionSettings implicit_settings_;
    int max_connections_;
    std::string refuse_threads_file_;
    SOCKET plain_listener_;
    SOCKET implicit_listener_;
    int plain_port_ = 0;
    int implicit_port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex accept_lock_;
    std::condition_variable accept_ended_;
    // Per port (index: implicit TLS), the threads waiting in accept.
    int accepting_[2] = {0, 0};
    Watchdog watchdog_;

    // Set from the first refusal of an episode to the next admitted
    // connection, so that an episode logs one line.
    std::atomic<bool> out_of_descriptors_{false};
    // Held by a thread that sheds, from giving up the spare until it is
    // held again; a thread that accepted meanwhile waits for it.
    std::mutex spare_lock_;
    std::atomic<bool> shedding_{false};
    std::atomic<bool> at_cap_{false};

    std::mutex sessions_lock_;
    std::condition_variable sessions_done_;
    std::set<SOCKET> open_sockets_;
    int running_sessions_ = 0;
    // Last, so that it goes first: its end waits for the threads, whose
    // connections use everything above.
    ConnectionThreads threads_{kWaitingThreads};
};
