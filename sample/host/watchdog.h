// Bounds the waits that the host cannot bound itself: a TLS handshake runs
// inside the module's SSLaccept, whose reads wait as long as the client
// trickles bytes. One thread watches every armed socket and ends its
// receiving direction at its deadline, so that the handshake fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
        Watchdog* watchdog_;
        std::uint64_t id_ = 0;
    };

  private:
    void Run();

    std::mutex lock_;
    std::condition_variable changed_;
    struct Entry {
        SOCKET socket;
        Clock::time_point deadline;
    };
    std::map<std::uint64_t, Entry> armed_;
    std::uint64_t next_id_ = 1;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};
