#include "watchdog.h"

#include <system_error>

#include "net.h"

Watchdog::~Watchdog() {
    Stop();
}

bool Watchdog::Start() {
    try {
        thread_ = std::thread(&Watchdog::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
    return true;
}

void Watchdog::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        running_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Watchdog::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
        Clock::time_point now = Clock::now();
        while (!armed_.empty() && armed_.begin()->first <= now) {
            net::EndReceiving(armed_.begin()->second.socket);
            armed_.begin()->second.owner->fired_ = true;
            armed_.erase(armed_.begin());
        }
        // Woken early only by an earlier deadline or the stop; a released
        // first entry leaves a wake-up that finds nothing due.
        if (armed_.empty()) {
            changed_.wait(hold);
        } else {
            // A copy: the entry may be released while the thread waits.
            Clock::time_point next = armed_.begin()->first;
            changed_.wait_until(hold, next);
        }
    }
}

Watchdog::Armed::Armed(Watchdog* watchdog, SOCKET socket, Clock::time_point deadline)
    : watchdog_(watchdog) {
    if (watchdog_ == nullptr) return;
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(watchdog_->lock_);
        if (!watchdog_->running_) return;
        // After the equal ones: the thread already waits for those.
        entry_ = watchdog_->armed_.emplace(deadline, Entry{socket, this});
        armed_ = true;
        first = entry_ == watchdog_->armed_.begin();
    }
    if (first) watchdog_->changed_.notify_all();
}

Watchdog::Armed::~Armed() {
    if (!armed_) return;
    std::lock_guard<std::mutex> hold(watchdog_->lock_);
    // Gone already when its deadline passed.
    if (fired_) return;
    watchdog_->armed_.erase(entry_);
}
