// A connection's thread that went deep once (a TLS handshake) gives those
// stack pages back while it waits, and its stack goes on working.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "os.h"

namespace {

constexpr std::size_t kDeep = 64 * 1024;

// The lowest address of a buffer this deep on the stack, every page of it
// written. Kept on the thread's own stack under the address sanitizer too.
__attribute__((noinline, no_sanitize("address"))) std::uintptr_t TouchDeep() {
    volatile char buffer[kDeep];
    for (std::size_t i = 0; i < kDeep; i += 512) buffer[i] = static_cast<char>(i);
    return reinterpret_cast<std::uintptr_t>(&buffer[0]);
}

bool Resident(std::uintptr_t address) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char in_memory = 0;
    void* start = reinterpret_cast<void*>(address & ~(page - 1));
    return mincore(start, page, &in_memory) == 0 && (in_memory & 1) != 0;
}

TEST(ReleaseUnusedStack, PagesTouchedByDeeperCallsGoBackAndTheStackStillWorks) {
    std::thread([] {
        std::uintptr_t deep = TouchDeep();
        ASSERT_TRUE(Resident(deep));
        os::ReleaseUnusedStack();
        EXPECT_FALSE(Resident(deep));
        EXPECT_EQ(TouchDeep(), deep);
        EXPECT_TRUE(Resident(deep));
    }).join();
}

}  // namespace
