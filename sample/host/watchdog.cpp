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
        Clock::time_point next = Clock::time_point::max();
        for (auto each = armed_.begin(); each != armed_.end();) {
            if (each->second.deadline <= now) {
                net::EndReceiving(each->second.socket);
                each = armed_.erase(each);
            } else {
                next = std::min(next, each->second.deadline);
                ++each;
            }
        }
        if (next == Clock::time_point::max())
            changed_.wait(hold);
        else
            changed_.wait_until(hold, next);
    }
}

Watchdog::Armed::Armed(Watchdog* watchdog, SOCKET socket, Clock::time_point deadline)
    : watchdog_(watchdog) {
    if (watchdog_ == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(watchdog_->lock_);
        if (!watchdog_->running_) return;
        id_ = watchdog_->next_id_++;
        watchdog_->armed_.emplace(id_, Entry{socket, deadline});
    }
    watchdog_->changed_.notify_all();
}

Watchdog::Armed::~Armed() {
    if (watchdog_ == nullptr || id_ == 0) return;
    std::lock_guard<std::mutex> hold(watchdog_->lock_);
    watchdog_->armed_.erase(id_);
}
