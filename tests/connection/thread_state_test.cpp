// Host threads that each make one connection and end: the module's OpenSSL
// state of such a thread (its error queue, its random generators) must go
// with the thread. On Win32 libcrypto is linked into the module, and only
// the module's thread-detach notification can free it; a host that starts a
// thread per connection would otherwise grow for as long as it runs.
#include <gtest/gtest.h>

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
#endif

namespace connection_testing {
namespace {

// The memory the process holds: Win32 its committed memory; POSIX the bytes
// allocated and not yet freed (the sanitizers' count when they allocate).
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
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

class ThreadStateTest : public ModuleTest {
  protected:
    // count connections, each accepted on a thread of its own that ends
    // after SSLfree; the number that completed.
    int ServeOnShortLivedThreads(int count) {
        int served = 0;
        for (int index = 0; index < count; ++index) {
            Connection pair = ConnectedPair();
            int result = 99;
            std::thread host([&] {
                SSL* slot = nullptr;
                result = accept_(&slot, pair.server.get());
                if (result != 0) return;
                char byte = 0;
                if (recv_(slot, 0, &byte, 1) != 1) result = 98;
                free_(slot, 0);
            });
            TlsClient client(pair.client.get(), client_context_.get());
            if (client.Handshake() && client.Flush()) (void)client.Write("x");
            host.join();
            if (result == 0) ++served;
        }
        host_.ClearLogs();
        return served;
    }

    SslCtxPtr client_context_ = MakeClientContext();
};

constexpr int kThreads = 1000;
// Measured for 1,000 threads under Wine: 4.8 MB more committed without the
// module's thread-detach work (about 4.8 KB a thread), under 0.1 MB with it.
// Natively libcrypto frees a thread's state itself: under 0.1 MB of live
// allocations either way.
constexpr long long kGrowthBound = 2LL * 1024 * 1024;

TEST_F(ThreadStateTest, ThousandShortLivedThreadsLeaveNoOpenSslStateBehind) {
    // The first connections take in what stays for the process: the
    // context's session cache, the heap's first growth.
    ASSERT_EQ(ServeOnShortLivedThreads(100), 100);
    const long long before = ProcessMemory();
    ASSERT_GT(before, 0);
    ASSERT_EQ(ServeOnShortLivedThreads(kThreads), kThreads);
    const long long growth = ProcessMemory() - before;
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, kGrowthBound) << "grew by " << growth << " bytes";
}

}  // namespace
}  // namespace connection_testing
