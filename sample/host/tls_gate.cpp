#include "tls_gate.h"

bool TlsGate::Enter() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kEntryWait, [this] { return !reloading_; })) return false;
    if (!available_) return false;
    ++open_;
    return true;
}

void TlsGate::Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    --open_;
    changed_.notify_all();
}

void TlsGate::BeginReload() {
    std::unique_lock<std::mutex> hold(lock_);
    // One reload at a time.
    changed_.wait(hold, [this] { return !reloading_; });
    reloading_ = true;
    changed_.wait(hold, [this] { return open_ == 0; });
}

void TlsGate::EndReload(bool available) {
    std::lock_guard<std::mutex> hold(lock_);
    reloading_ = false;
    available_ = available;
    changed_.notify_all();
}
