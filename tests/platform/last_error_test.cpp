// The last-error code is per thread, and one code for the program and the
// modules it loads.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "winapi.h"

namespace platform_test {
namespace {

TEST(LastError, EachThreadKeepsItsOwn) {
    constexpr int kThreads = 8;
    std::barrier all_set(kThreads);
    std::vector<DWORD> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            SetLastError(1000 + i);
            all_set.arrive_and_wait();  // every thread has set its code
            seen[i] = GetLastError();
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], static_cast<DWORD>(1000 + i));
}

TEST(LastError, NewThreadStartsAtZero) {
    SetLastError(77);
    DWORD in_thread = 1;
    std::thread([&] { in_thread = GetLastError(); }).join();
    EXPECT_EQ(in_thread, 0u);
    EXPECT_EQ(GetLastError(), 77u);
}

}  // namespace
}  // namespace platform_test
