// Threads for the host's connections: one connection per thread, as before,
// but a thread that has finished its connection waits for the next one
// instead of ending, so that a busy host does not pay for a thread start
// (and its stack's mapping and unmapping) on every connection.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class ConnectionThreads {
  public:
    // Up to keep_idle finished threads wait for more work; the others end.
    explicit ConnectionThreads(std::size_t keep_idle);
    // Ends the waiting threads and waits until every thread has ended, so
    // the jobs must have returned (or be about to). Each thread is joined:
    // what a library does at a thread's exit (OpenSSL frees its per-thread
    // state) is over before the host goes on to unload the module.
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs job on a waiting thread, or on a new one. False, with job not
    // run, when no thread could be started; other failures (no memory)
    // throw. Never called once the destructor has begun.
    [[nodiscard]] bool Run(std::function<void()> job);

    // Threads alive now (running a job or waiting), and those waiting.
    std::size_t threads() const;
    std::size_t waiting() const;

  private:
    void Work(std::function<void()> job);
    // Joins the threads that have ended their work. With lock_ held.
    void JoinEnded();

    const std::size_t keep_idle_;
    mutable std::mutex lock_;
    std::condition_variable work_or_stop_;
    std::condition_variable all_ended_;
    std::deque<std::function<void()>> queued_;
    std::list<std::thread> threads_;      // started and not yet joined
    std::vector<std::thread::id> ended_;  // of those, the ones whose work is done
    std::size_t waiting_ = 0;
    std::size_t alive_ = 0;
    bool stopping_ = false;
};
