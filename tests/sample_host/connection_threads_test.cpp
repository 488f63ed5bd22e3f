// The sample host's connection threads: every connection gets a thread of
// its own at once, a finished thread takes the next connection, only a few
// wait, and the end waits for running connections and runs every job taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "connection_threads.h"

namespace {

// Upper bound for what a test waits for; never reached when all is well.
constexpr auto kBound = std::chrono::seconds(20);

template <typename Check>
[[nodiscard]] bool WaitFor(Check check) {
    auto end = std::chrono::steady_clock::now() + kBound;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Jobs that hold their thread until released, and note where they ran.
class Gate {
  public:
    std::function<void()> Job() {
        return [this] {
            std::unique_lock<std::mutex> hold(lock_);
            ids_.insert(std::this_thread::get_id());
            ++running_;
            changed_.notify_all();
            changed_.wait(hold, [this] { return open_; });
        };
    }
    [[nodiscard]] bool WaitRunning(int count) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kBound, [&] { return running_ == count; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    std::set<std::thread::id> ids() {
        std::lock_guard<std::mutex> hold(lock_);
        return ids_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::thread::id> ids_;
    int running_ = 0;
    bool open_ = false;
};

// Starts count threads at once, lets them finish and waits until waiting
// of them wait for more.
[[nodiscard]] bool WarmUp(ConnectionThreads& threads, int count, std::size_t waiting) {
    auto gate = std::make_shared<Gate>();  // held by its jobs until they end
    for (int i = 0; i < count; ++i) {
        std::function<void()> job = gate->Job();
        if (!threads.Run([gate, job] { job(); })) return false;
    }
    bool all_running = gate->WaitRunning(count);
    gate->Open();
    return all_running && WaitFor([&] { return threads.waiting() == waiting; });
}

TEST(ConnectionThreads, EveryConnectionRunsAtOnceOnItsOwnThread) {
    // A connection never waits for another to end, however many are open.
    for (std::size_t keep : {0u, 2u, 16u}) {
        Gate gate;  // outlives the threads, which wait for its jobs
        ConnectionThreads threads(keep);
        // Finished threads waiting first: they must not take more than one
        // connection each.
        ASSERT_TRUE(WarmUp(threads, 2, std::min<std::size_t>(keep, 2)));
        constexpr int kConnections = 12;
        for (int i = 0; i < kConnections; ++i) ASSERT_TRUE(threads.Run(gate.Job()));
        bool all_running = gate.WaitRunning(kConnections);
        gate.Open();
        ASSERT_TRUE(all_running) << "keep " << keep;
        EXPECT_EQ(gate.ids().size(), static_cast<std::size_t>(kConnections));
    }
}

TEST(ConnectionThreads, AFinishedThreadTakesTheNextConnection) {
    ConnectionThreads threads(4);
    std::thread::id first;
    std::thread::id second;
    ASSERT_TRUE(threads.Run([&] { first = std::this_thread::get_id(); }));
    ASSERT_TRUE(WaitFor([&] { return threads.waiting() == 1; }));
    std::atomic<bool> done{false};
    ASSERT_TRUE(threads.Run([&] {
        second = std::this_thread::get_id();
        done = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(first, second);
    EXPECT_EQ(threads.threads(), 1u) << "no thread started for the second connection";
}

TEST(ConnectionThreads, OnlyAFewFinishedThreadsWait) {
    Gate gate;
    ConnectionThreads threads(3);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(threads.Run(gate.Job()));
    bool all_running = gate.WaitRunning(10);
    EXPECT_EQ(threads.threads(), 10u);
    gate.Open();
    ASSERT_TRUE(all_running);
    EXPECT_TRUE(WaitFor([&] { return threads.threads() == 3; })) << threads.threads();
    EXPECT_EQ(threads.waiting(), 3u);
}

TEST(ConnectionThreads, EndWaitsForRunningConnections) {
    auto threads = std::make_unique<ConnectionThreads>(2);
    Gate gate;
    ASSERT_TRUE(threads->Run(gate.Job()));
    ASSERT_TRUE(gate.WaitRunning(1));
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        threads.reset();
        ended = true;
    });
    // Long enough for a wrong end to show; a right one waits for the gate.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended.load()) << "ended with a connection still running";
    gate.Open();
    ender.join();
    EXPECT_TRUE(ended.load());
}

TEST(ConnectionThreads, EveryJobTakenIsRunBeforeTheEnd) {
    // Jobs handed to waiting threads just before the end, many times over,
    // and jobs from many threads at once.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> ran{0};
        {
            ConnectionThreads threads(2);
            ASSERT_TRUE(WarmUp(threads, 2, 2));
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(threads.Run([&] { ++ran; }));
        }
        ASSERT_EQ(ran.load(), 2) << "round " << round;
    }
    std::atomic<int> taken{0};
    std::atomic<int> ran{0};
    {
        ConnectionThreads threads(4);
        std::vector<std::thread> submitters;
        for (int s = 0; s < 4; ++s) {
            submitters.emplace_back([&] {
                for (int i = 0; i < 250; ++i)
                    if (threads.Run([&] { ++ran; })) ++taken;
            });
        }
        for (auto& submitter : submitters) submitter.join();
    }
    EXPECT_EQ(taken.load(), 1000);
    EXPECT_EQ(ran.load(), taken.load());
}

// Notes each thread that runs a job, and its exit: the note's destructor
// runs as the thread ends, after the pool's code on it has returned, and
// takes a moment, so that a thread the pool's end did not wait for is
// still seen running.
std::atomic<int> threads_started{0};
std::atomic<int> threads_exited{0};
struct ExitNote {
    ExitNote() { ++threads_started; }
    ~ExitNote() {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++threads_exited;
    }
};
thread_local ExitNote exit_note;

TEST(ConnectionThreads, NoThreadOutlivesItsPool) {
    // Pools ended at once with jobs in flight: some queued to waiting
    // threads, some on new threads that end because enough wait already.
    // A thread still inside the pool when it is gone may crash or hang the
    // end (seen with winpthreads on two cores); a joined one cannot.
    for (int round = 0; round < 200; ++round) {
        threads_started = 0;
        threads_exited = 0;
        std::atomic<int> taken{0};
        std::atomic<int> ran{0};
        {
            ConnectionThreads threads(round % 3);
            for (int i = 0; i < 6; ++i) {
                if (threads.Run([&ran] {
                        (void)&exit_note;
                        ++ran;
                    }))
                    ++taken;
                if (i % 2 == 1) std::this_thread::yield();
            }
        }
        ASSERT_EQ(ran.load(), taken.load()) << "round " << round;
        ASSERT_EQ(threads_exited.load(), threads_started.load())
            << "round " << round << ": a thread still ran after the pool's end";
    }
}

}  // namespace
