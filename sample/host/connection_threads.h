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

class ConnectionThreads {
  public:
    // Up to keep_idle finished threads wait for more work; the others end.
    explicit ConnectionThreads(std::size_t keep_idle);
    // Ends the waiting threads and joins every thread, so the jobs must have
    // returned (or be about to). Once it returns no thread of the pool runs.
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
    using Owned = std::list<std::thread>;

    void Work(Owned::iterator self, std::function<void()> job);
    void JoinEnded();

    const std::size_t keep_idle_;
    mutable std::mutex lock_;
    std::condition_variable work_or_stop_;
    std::deque<std::function<void()>> queued_;
    // Every thread started and not yet joined: those alive, and those that
    // have ended (moved to ended_ by themselves) until Run or the end joins
    // them. A thread is never detached, so that none can still be inside
    // the pool's lock when the pool is gone.
    Owned alive_threads_;
    Owned ended_;
    std::size_t waiting_ = 0;
    std::size_t alive_ = 0;
    bool stopping_ = false;
};
