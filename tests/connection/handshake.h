// Runs one of the module's handshake calls on its own thread while the test
// thread plays the peer, and keeps what the host would see right after it.
#pragma once

#include <openssl/err.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace connection_testing {

struct HandshakeOutcome {
    int result = 99;
    SSL* slot = NotAHandle();
    DWORD last_error = 0;
};

// One SSLaccept or SSLconnect, its result, slot and the thread's last-error
// code read right after it.
HandshakeOutcome RunHandshake(decltype(&SSLaccept) call, SOCKET socket);

// The same on a thread of its own.
std::future<HandshakeOutcome> StartHandshake(decltype(&SSLaccept) call, SOCKET socket);

// Leaves an error code queued on the calling thread, the way a host's
// failed SSLrecv does: a live connection whose peer sends a forged record.
// Returns SSLrecv's result.
int QueueErrorThroughFailedRecv(decltype(&SSLaccept) ssl_accept, decltype(&SSLrecv) ssl_recv,
                                decltype(&SSLfree) ssl_free);

// The code a failed SSLrecv leaves queued (QueueErrorThroughFailedRecv).
inline constexpr uint32_t kStaleRecvCode = 0xA000119;  // bad record MAC

// QueueErrorThroughFailedRecv, and what must hold after it: SSLrecv failed
// and wrote no line of its own (the logs hold the live connection's accept
// lines only), and it left its code queued, neither read nor cleared (seen
// where this program shares the module's OpenSSL, on POSIX). Clears the
// logs afterwards.
void QueueStaleError(testing_support::HostDir& host, decltype(&SSLaccept) ssl_accept,
                     decltype(&SSLrecv) ssl_recv, decltype(&SSLfree) ssl_free);

// Reads raw bytes until they end with the suffix (bounded); what was read.
std::string ReceiveUntilSuffix(SOCKET socket, const std::string& suffix);

// The code OpenSSL queues for one of its SSL library reasons.
inline uint32_t SslReason(int reason) {
    return static_cast<uint32_t>(ERR_PACK(ERR_LIB_SSL, 0, reason));
}

// A failing handshake case, run alone and after a failed SSLrecv left
// another code queued on the thread (QueueErrorThroughFailedRecv).
template <typename Failure>
struct FailureRun {
    Failure failure;
    bool stale_error_first;
};

// Names the run in failure messages instead of dumping its bytes.
template <typename Failure>
void PrintTo(const FailureRun<Failure>& run, std::ostream* out) {
    *out << run.failure.name << (run.stale_error_first ? " after a failed SSLrecv" : "");
}

// Every case twice: alone, then with the stale code first.
template <typename Failure, size_t N>
std::vector<FailureRun<Failure>> AloneAndAfterFailedRecv(const Failure (&failures)[N]) {
    std::vector<FailureRun<Failure>> runs;
    for (const auto& failure : failures) {
        runs.push_back({failure, false});
        runs.push_back({failure, true});
    }
    return runs;
}

// The test name of a run: the case's name, marked when the stale code came
// first.
template <typename Failure>
std::string FailureRunName(const ::testing::TestParamInfo<FailureRun<Failure>>& info) {
    return std::string(info.param.failure.name) +
           (info.param.stale_error_first ? "_AfterFailedRecv" : "");
}

}  // namespace connection_testing
