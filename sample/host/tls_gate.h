// Keeps the module loaded under every open TLS connection while the host
// reloads it: a reload waits until no TLS connection is open, and a new TLS
// connection waits (briefly) for a reload in progress instead of starting on
// a module that is about to go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class TlsGate {
  public:
    // How long a new TLS connection waits for a reload before it is refused.
    static constexpr auto kEntryWait = std::chrono::seconds(10);

    // A TLS connection begins: false when a reload did not finish within
    // kEntryWait or the module is gone; the connection must then not touch
    // the module.
    [[nodiscard]] bool Enter();
    // The TLS connection has ended (its handle freed, or its start failed).
    void Leave();

    // Closes the gate to new connections and waits until none is open.
    void BeginReload();
    // Opens it again; available false when the module could not be loaded.
    void EndReload(bool available);

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    int open_ = 0;
    bool reloading_ = false;
    bool available_ = true;
};
