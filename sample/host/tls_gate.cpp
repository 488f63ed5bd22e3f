#include "tls_gate.h"

#include <algorithm>

#include "net.h"

void TlsGate::SetGrace(std::chrono::milliseconds grace) {
    std::lock_guard<std::mutex> hold(lock_);
    grace_ = grace;
}

TlsGate::Entry TlsGate::Enter(SOCKET socket, bool wait_for_reload) {
    std::unique_lock<std::mutex> hold(lock_);
    if (reloading_ && !wait_for_reload) return Entry::kReloading;
    if (!changed_.wait_for(hold, kEntryWait, [this] { return !reloading_; }))
        return Entry::kUnavailable;
    if (!available_) return Entry::kUnavailable;
    open_.insert(socket);
    return Entry::kEntered;
}

void TlsGate::Leave(SOCKET socket) {
    std::lock_guard<std::mutex> hold(lock_);
    auto entry = open_.find(socket);
    if (entry != open_.end()) open_.erase(entry);
    changed_.notify_all();
}

TlsGate::Ask TlsGate::Asks() const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!reloading_) return Ask::kNothing;
    auto since = Clock::now() - reload_start_;
    if (since >= std::max<Clock::duration>(grace_, kCutOff)) return Ask::kEndNow;
    if (since >= grace_) return Ask::kEndIfIdle;
    return Ask::kEndAtCommand;
}

void TlsGate::BeginReload(const std::function<void()>& closed) {
    std::unique_lock<std::mutex> hold(lock_);
    // One reload at a time.
    changed_.wait(hold, [this] { return !reloading_; });
    reloading_ = true;
    reload_start_ = Clock::now();
    hold.unlock();
    closed();
    hold.lock();
    // Sessions that look at Asks() end themselves at the cut-off, with a
    // reply; a moment later the rest (inside the module) are ended.
    auto cut_off = reload_start_ + std::max<Clock::duration>(grace_, kCutOff) + kForceAfter;
    if (changed_.wait_until(hold, cut_off, [this] { return open_.empty(); })) return;
    // Under the lock, so that no socket is ended after its session has
    // left and its number may have been reused.
    for (SOCKET socket : open_) net::EndReceiving(socket);
    changed_.wait(hold, [this] { return open_.empty(); });
}

void TlsGate::EndReload(bool available, const std::function<void()>& opening) {
    std::lock_guard<std::mutex> hold(lock_);
    opening();
    reloading_ = false;
    available_ = available;
    changed_.notify_all();
}
