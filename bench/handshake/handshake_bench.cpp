// Full and resumed handshakes through SSLaccept, SSLsend and SSLrecv with
// 16 KiB messages, and handshakes from eight host threads at once, all
// through the module loaded as a host loads it. Each benchmark repeats, so
// that the mean and median over the repetitions show how much a run varies
// on a shared machine.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_module.h"
#include "openssl_ptr.h"

namespace handshake_bench {
namespace {

using connection_testing::ClientOptions;
using connection_testing::MakeClientContext;

constexpr int kMessageBytes = 16 * 1024;
constexpr int kRepetitions = 5;

// One host thread, timed by hand around the module's calls.
void ByHand(benchmark::internal::Benchmark* bench) {
    bench->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

// Eight host threads, each with its own client thread, through the one
// shared context; timed by the wall clock.
void OnEightThreads(benchmark::internal::Benchmark* bench) {
    bench->Threads(8)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

SslCtxPtr ClientContext(int max_version, uint64_t options) {
    ClientOptions wanted;
    wanted.max_version = max_version;
    wanted.options = options;
    return MakeClientContext(wanted);
}

// "TLSv1.3 TLS_AES_256_GCM_SHA384", as negotiated on one connection.
std::string Negotiated(PeerThread& peer, SSL_CTX* client_context) {
    LiveConnection live(peer, client_context);
    if (!live.ok()) return "no connection";
    SSL* ssl = live.client().ssl();
    return std::string(SSL_get_version(ssl)) + " " + SSL_get_cipher_name(ssl);
}

// Handshakes on fresh connections. Timed by hand (SSLaccept to SSLfree)
// when on one thread, so that making the socket pair and the client object
// stays out; on many threads by the wall clock, since that is what the
// threads share.
void RunHandshakes(benchmark::State& state, int max_version, uint64_t options, bool resume) {
    SslCtxPtr context = ClientContext(max_version, options);
    PeerThread peer;
    if (state.thread_index() == 0) state.SetLabel(Negotiated(peer, context.get()));
    SslSessionPtr session;
    if (resume) {
        session.reset(PrimeSession(peer, context.get()));
        if (!session) {
            state.SkipWithError("no session to resume");
            return;
        }
    }
    const bool by_hand = state.threads() == 1;
    for (auto _ : state) {
        HandshakeResult outcome = AcceptOne(peer, context.get(), session.get());
        if (!outcome.ok) {
            state.SkipWithError("handshake failed");
            break;
        }
        if (outcome.resumed != resume) {
            state.SkipWithError(resume ? "session not resumed" : "session resumed");
            break;
        }
        if (by_hand) state.SetIterationTime(outcome.seconds);
    }
    state.SetItemsProcessed(state.iterations());
}

void FullHandshake(benchmark::State& state, int max_version) {
    RunHandshakes(state, max_version, 0, false);
}

void ResumedHandshake(benchmark::State& state, int max_version, uint64_t options) {
    RunHandshakes(state, max_version, options, true);
}

// A host with its debug log on: ten more lines per SSLaccept.
void FullHandshakeDebugLog(benchmark::State& state, int max_version) {
    Module().host.SetDebug(true);
    RunHandshakes(state, max_version, 0, false);
    Module().host.SetDebug(false);
}

// SSLsend's time only; the client reads and checks each message untimed.
void Send16KiB(benchmark::State& state, int max_version) {
    SslCtxPtr context = ClientContext(max_version, 0);
    PeerThread peer;
    LiveConnection live(peer, context.get());
    if (!live.ok()) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string message(kMessageBytes, 'm');
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int sent = Module().send(live.handle(), 0, message.data(), kMessageBytes);
        auto end = std::chrono::steady_clock::now();
        if (sent != kMessageBytes || live.client().Read(kMessageBytes) != message) {
            state.SkipWithError("message lost");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kMessageBytes);
}

// SSLrecv's time until the whole message is in; the client seals and sends
// each message untimed.
void Recv16KiB(benchmark::State& state, int max_version) {
    SslCtxPtr context = ClientContext(max_version, 0);
    PeerThread peer;
    LiveConnection live(peer, context.get());
    if (!live.ok()) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string message(kMessageBytes, 'm');
    std::string received(kMessageBytes, '\0');
    for (auto _ : state) {
        if (!live.client().Write(message)) {
            state.SkipWithError("client cannot send");
            break;
        }
        int got = 0;
        if (!connection_testing::WaitReadable(live.server_socket(), 1000)) {
            state.SkipWithError("message not arrived");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < kMessageBytes && got < kMessageBytes; ++call) {
            int now = Module().recv(live.handle(), 0, received.data() + got, kMessageBytes - got);
            if (now <= 0) break;
            got += now;
        }
        auto end = std::chrono::steady_clock::now();
        if (got != kMessageBytes || received != message) {
            state.SkipWithError("message lost");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kMessageBytes);
}

BENCHMARK_CAPTURE(FullHandshake, tls13, TLS1_3_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(FullHandshake, tls12, TLS1_2_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(FullHandshakeDebugLog, tls13, TLS1_3_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(ResumedHandshake, tls13_ticket, TLS1_3_VERSION, uint64_t{0})->Apply(ByHand);
BENCHMARK_CAPTURE(ResumedHandshake, tls12_ticket, TLS1_2_VERSION, uint64_t{0})->Apply(ByHand);
// Without tickets the server finds the session in the shared cache.
BENCHMARK_CAPTURE(ResumedHandshake, tls12_session_id, TLS1_2_VERSION, uint64_t{SSL_OP_NO_TICKET})
    ->Apply(ByHand);
BENCHMARK_CAPTURE(Send16KiB, tls13, TLS1_3_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(Send16KiB, tls12, TLS1_2_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(Recv16KiB, tls13, TLS1_3_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(Recv16KiB, tls12, TLS1_2_VERSION)->Apply(ByHand);
BENCHMARK_CAPTURE(FullHandshake, tls13_concurrent, TLS1_3_VERSION)->Apply(OnEightThreads);
BENCHMARK_CAPTURE(FullHandshake, tls12_concurrent, TLS1_2_VERSION)->Apply(OnEightThreads);
BENCHMARK_CAPTURE(ResumedHandshake, tls12_session_id_concurrent, TLS1_2_VERSION,
                  uint64_t{SSL_OP_NO_TICKET})
    ->Apply(OnEightThreads);

}  // namespace
}  // namespace handshake_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!handshake_bench::LoadModule()) {
        std::fprintf(stderr, "cannot load the module over the connection fixtures\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
