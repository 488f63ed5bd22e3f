#include "connection_threads.h"

#include <system_error>
#include <thread>

ConnectionThreads::ConnectionThreads(std::size_t keep_idle) : keep_idle_(keep_idle) {}

ConnectionThreads::~ConnectionThreads() {
    std::unique_lock<std::mutex> hold(lock_);
    stopping_ = true;
    work_or_stop_.notify_all();
    all_ended_.wait(hold, [this] { return alive_ == 0; });
    JoinEnded();
}

bool ConnectionThreads::Run(std::function<void()> job) {
    std::unique_lock<std::mutex> hold(lock_);
    if (stopping_) return false;
    if (waiting_ > queued_.size()) {
        queued_.push_back(std::move(job));
        hold.unlock();
        // Woken after the unlock, the thread need not wait for the lock.
        work_or_stop_.notify_one();
        return true;
    }
    // An ended thread is joined before another starts, so that ended threads
    // never pile up unjoined.
    JoinEnded();
    try {
        // Started with lock_ held: its work reaches lock_ only once alive_
        // counts it.
        threads_.emplace_back(&ConnectionThreads::Work, this, std::move(job));
    } catch (const std::system_error&) {
        return false;
    }
    ++alive_;
    return true;
}

void ConnectionThreads::JoinEnded() {
    for (auto thread = threads_.begin(); thread != threads_.end();) {
        bool ended = false;
        for (const std::thread::id& id : ended_) ended = ended || id == thread->get_id();
        if (!ended) {
            ++thread;
            continue;
        }
        // Its work is over and it takes lock_ no more: the join waits only
        // for the thread's exit.
        thread->join();
        thread = threads_.erase(thread);
    }
    ended_.clear();
}

std::size_t ConnectionThreads::threads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return alive_;
}

std::size_t ConnectionThreads::waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
}

void ConnectionThreads::Work(std::function<void()> job) {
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
    ended_.push_back(std::this_thread::get_id());
    --alive_;
    all_ended_.notify_all();
}
