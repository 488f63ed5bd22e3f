// Bounds the waits that the host cannot bound itself: a TLS handshake runs
// inside the module's SSLaccept, whose reads wait as long as the client
// trickles bytes. One thread watches every armed socket and ends its
// receiving direction at its deadline, so that the handshake fails. The
// armed sockets are kept in deadline order and the thread sleeps until the
// nearest: arming a later deadline (the usual case, all deadlines being
// "now plus the timeout") and releasing neither wake it nor make it scan.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "winapi.h"

class Watchdog {
  public:
    using Clock = std::chrono::steady_clock;

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts the watching thread. False when no thread could be had; then
    // arming does nothing and only the sockets' receive timeouts bound waits.
    [[nodiscard]] bool Start();
    void Stop();

    class Armed;

  private:
    struct Entry {
        SOCKET socket;
        Armed* owner;
    };
    using Entries = std::multimap<Clock::time_point, Entry>;

  public:
    // Watches the socket for as long as the object lives; it is released
    // (under the watchdog's lock) before the socket can be closed and its
    // number reused.
    class Armed {
      public:
        Armed(Watchdog* watchdog, SOCKET socket, Clock::time_point deadline);
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;

      private:
        friend class Watchdog;
        Watchdog* watchdog_;
        bool armed_ = false;
        // Set under the watchdog's lock once the deadline passed and the
        // entry is gone.
        bool fired_ = false;
        Entries::iterator entry_;
    };

  private:
    void Run();

    std::mutex lock_;
    std::condition_variable changed_;
    // By deadline; the thread waits until the first one's.
    Entries armed_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};
