#include "connection_threads.h"

#include <system_error>

ConnectionThreads::ConnectionThreads(std::size_t keep_idle) : keep_idle_(keep_idle) {}

ConnectionThreads::~ConnectionThreads() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_or_stop_.notify_all();
    // From here on no thread moves itself between the lists (it sees
    // stopping_), and Run is not called: both lists are this thread's.
    for (std::thread& thread : alive_threads_) thread.join();
    for (std::thread& thread : ended_) thread.join();
}

bool ConnectionThreads::Run(std::function<void()> job) {
    JoinEnded();
    std::unique_lock<std::mutex> hold(lock_);
    if (stopping_) return false;
    if (waiting_ > queued_.size()) {
        queued_.push_back(std::move(job));
        hold.unlock();
        // Woken after the unlock, the thread need not wait for the lock.
        work_or_stop_.notify_one();
        return true;
    }
    // The thread touches its entry only under the lock, so it finds it
    // filled in.
    Owned::iterator self = alive_threads_.emplace(alive_threads_.end());
    try {
        *self = std::thread(&ConnectionThreads::Work, this, self, std::move(job));
    } catch (const std::system_error&) {
        alive_threads_.erase(self);
        return false;
    } catch (...) {
        alive_threads_.erase(self);
        throw;
    }
    ++alive_;
    return true;
}

// Threads that ended since the last call have left the lock, or are about
// to: joining them waits for no job.
void ConnectionThreads::JoinEnded() {
    Owned ended;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended.swap(ended_);
    }
    for (std::thread& thread : ended) thread.join();
}

std::size_t ConnectionThreads::threads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return alive_;
}

std::size_t ConnectionThreads::waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
}

void ConnectionThreads::Work(Owned::iterator self, std::function<void()> job) {
    for (;;) {
        job();
        job = nullptr;  // what the job holds goes now, not at the next one
        std::unique_lock<std::mutex> hold(lock_);
        if (stopping_ || waiting_ >= keep_idle_) break;
        ++waiting_;
        work_or_stop_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
        --waiting_;
        if (queued_.empty()) break;  // stopping
        job = std::move(queued_.front());
        queued_.pop_front();
    }
    std::lock_guard<std::mutex> hold(lock_);
    --alive_;
    // The end joins every thread where it stands; before it, the thread
    // waits to be joined by the next Run.
    if (!stopping_) ended_.splice(ended_.end(), alive_threads_, self);
}
