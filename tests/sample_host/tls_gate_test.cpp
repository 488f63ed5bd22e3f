// The gate a reload closes in front of the module: what its end reports
// and what a newcomer finds once that report is out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tls_gate.h"

namespace {

// Long enough for a newcomer that is not held back to get its answer.
constexpr auto kLetItRun = std::chrono::milliseconds(300);

// A client that saw the host say "reloaded" and at once asks for TLS must
// be let in, never told that a reload is pending.
TEST(TlsGate, NewcomerWhoSawTheReportFindsTheGateOpen) {
    TlsGate gate;
    gate.BeginReload([] {});
    std::mutex lock;
    std::condition_variable changed;
    bool reported = false;
    bool answered = false;
    TlsGate::Entry entry = TlsGate::Entry::kUnavailable;
    std::thread newcomer([&] {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return reported; });
        }
        TlsGate::Entry got = gate.Enter(7, false);
        std::lock_guard<std::mutex> hold(lock);
        entry = got;
        answered = true;
        changed.notify_all();
    });
    gate.EndReload(true, [&] {
        std::unique_lock<std::mutex> hold(lock);
        reported = true;
        changed.notify_all();
        // Held back by the gate, the newcomer cannot answer meanwhile.
        EXPECT_FALSE(changed.wait_for(hold, kLetItRun, [&] { return answered; }));
    });
    newcomer.join();
    EXPECT_EQ(entry, TlsGate::Entry::kEntered);
    gate.Leave(7);
}

}  // namespace
