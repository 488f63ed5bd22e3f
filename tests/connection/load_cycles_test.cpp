// A host that loads and unloads the module again and again (every reload
// does): each load builds the shared context from the store, each unload
// must give all of it back, with a handshake in between so that every
// connection structure has been used. Memory stays flat and no descriptor
// or thread is left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "loopback.h"
#include "module_fixture.h"
#include "tls_peer.h"

#ifdef _WIN32
#include <psapi.h>
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <cstddef>
// The sanitizer runtimes' count of live allocations.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace connection_testing {
namespace {

namespace fs = std::filesystem;

// As in thread_state_test: Win32 the committed memory, POSIX the bytes
// allocated and not yet freed. -1 under Valgrind, whose allocator the C
// library's count does not see (its leak check counts instead).
long long ProcessMemory() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return -1;
    return static_cast<long long>(counters.PagefileUsage);
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND) return -1;
#endif
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// Open descriptors and threads of the process; -1 where the platform has
// no such count (Win32).
int CountEntries(const char* directory) {
#ifdef _WIN32
    (void)directory;
    return -1;
#else
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(directory, error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return error ? -1 : count;
#endif
}

// Win32: the thread-local-storage index the next TlsAlloc hands out, the
// lowest free one, so it grows when indices are left behind. -1 on POSIX.
long long NextTlsIndex() {
#ifdef _WIN32
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return -1;
    TlsFree(index);
    return static_cast<long long>(index);
#else
    return -1;
#endif
}

struct Rest {
    long long memory;
    int descriptors;
    int threads;
    long long tls_index;
};

Rest Measure() {
    return {ProcessMemory(), CountEntries("/proc/self/fd"), CountEntries("/proc/self/task"),
            NextTlsIndex()};
}

class LoadCycles : public ::testing::Test {
  protected:
    // Loads a fresh copy's module over the test store, makes one handshake
    // with a byte of data through it, and unloads it. False at the first
    // step that failed.
    bool Cycle() {
        if (!module_.Load()) {
            failed_step_ = "load, error " + std::to_string(GetLastError()) +
                           ", log: " + (host_.LogLines().empty() ? "" : host_.LogLines().back());
            return false;
        }
        failed_step_ = "handshake";
        auto accept = module_.Export<decltype(&SSLaccept)>("SSLaccept");
        auto recv = module_.Export<decltype(&SSLrecv)>("SSLrecv");
        auto release = module_.Export<decltype(&SSLfree)>("SSLfree");
        bool served = false;
        if (accept && recv && release) {
            Connection pair = ConnectedPair();
            std::thread host([&] {
                SSL* slot = nullptr;
                if (accept(&slot, pair.server.get()) != 0) return;
                char byte = 0;
                served = recv(slot, 0, &byte, 1) == 1 && byte == 'x';
                release(slot, 0);
            });
            TlsClient client(pair.client.get(), client_context_.get());
            if (client.Handshake() && client.Flush()) (void)client.Write("x");
            host.join();
        }
        module_.Unload();
        return served;
    }

    void SetUp() override {
        host_.SetDebug(false);
        fs::create_directories(module_.store());
        fs::copy_file(Fixture("server_key.pem"), module_.store() / "SERVER.KEY");
        fs::copy_file(Fixture("server_crt.pem"), module_.store() / "SERVER.CRT");
    }

    testing_support::HostDir host_;
    testing_support::ModuleCopy module_;
    SslCtxPtr client_context_ = MakeClientContext();
    std::string failed_step_;
};

constexpr int kWarmUp = 50;
// More loads than a process has thread-local-storage indices for two per
// load (1,088 under Wine), so a DLL that leaves its index behind fails here.
constexpr int kCycles = 1000;

// SECLAYER_LOAD_CYCLES overrides the count, for runs under Valgrind, where a
// cycle takes far longer.
int Cycles() {
    const char* text = std::getenv("SECLAYER_LOAD_CYCLES");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : kCycles;
}
// A leak of 2 KB a cycle shows. Natively the live allocations grow by about
// 0.1 MB over the 1,000 cycles, and lost blocks show in the leak checker;
// under Wine the committed memory grows by about 0.5 MB (a few small blocks
// the MinGW runtime of each DLL keeps per load, about 350 bytes), and by
// 39 MB when the C++ library's emergency exception buffer of each DLL is
// not given back at unload.
constexpr long long kGrowthBound = 2LL * 1024 * 1024;

TEST_F(LoadCycles, ManyLoadsEachWithAHandshakeLeaveMemoryDescriptorsAndThreadsAtRest) {
    // The first cycles take in what stays for the process: the loader's and
    // OpenSSL's process-wide state, the heap's first growth.
    for (int i = 0; i < kWarmUp; ++i)
        ASSERT_TRUE(Cycle()) << "warm-up cycle " << i << ": " << failed_step_;
    const Rest before = Measure();
    ASSERT_NE(before.memory, 0);
    for (int i = 0, cycles = Cycles(); i < cycles; ++i)
        ASSERT_TRUE(Cycle()) << "cycle " << i << ": " << failed_step_;
    const Rest after = Measure();
    const long long growth = after.memory - before.memory;
    std::printf(
        "memory %lld -> %lld bytes, descriptors %d -> %d, threads %d -> %d, next TLS index %lld "
        "-> %lld\n",
        before.memory, after.memory, before.descriptors, after.descriptors, before.threads,
        after.threads, before.tls_index, after.tls_index);
    RecordProperty("growth_bytes", std::to_string(growth));
    if (before.memory > 0) {
        EXPECT_LT(growth, kGrowthBound) << "grew by " << growth << " bytes";
    }
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.tls_index, before.tls_index);
}

}  // namespace
}  // namespace connection_testing
