#include "transport.h"

#include <algorithm>

#include "net.h"
#include "os.h"

namespace {

constexpr int kChunk = 16384;
constexpr auto kTimerSlack = std::chrono::milliseconds(20);
// How often a TLS session waiting for data looks at what a pending reload
// asks of it.
constexpr auto kReloadLook = std::chrono::milliseconds(200);

}  // namespace

Transport::Transport(SOCKET socket, const ModuleExports& module, TlsGate* gate)
    : socket_(socket), module_(module), gate_(gate) {}

Transport::~Transport() {
    if (handle_ != nullptr) module_.free(handle_, 0);
    LeaveGate();
}

TlsGate::Entry Transport::EnterGate(bool wait_for_reload) {
    if (gate_ == nullptr || in_gate_) return TlsGate::Entry::kEntered;
    TlsGate::Entry entry = gate_->Enter(socket_, wait_for_reload);
    in_gate_ = entry == TlsGate::Entry::kEntered;
    return entry;
}

void Transport::LeaveGate() {
    if (in_gate_) gate_->Leave(socket_);
    in_gate_ = false;
}

bool Transport::StartTls(bool server) {
    buffer_.clear();
    start_ = 0;
    if (EnterGate(true) != TlsGate::Entry::kEntered) return false;
    int result = server ? module_.accept(&handle_, socket_) : module_.connect(&handle_, socket_);
    if (result == 0) return true;
    handle_ = nullptr;
    LeaveGate();
    return false;
}

bool Transport::StartTlsServer() {
    return StartTls(true);
}

bool Transport::StartTlsClient() {
    return StartTls(false);
}

bool Transport::SendAll(const std::string& data) {
    return SendAll(data.data(), data.size());
}

bool Transport::SendAll(const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        int count = static_cast<int>(size - sent);
        int n = handle_ ? module_.send(handle_, 0, data + sent, count)
                        : net::Send(socket_, data + sent, count);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void Transport::SetLimits(std::chrono::milliseconds wait, Clock::time_point session_end,
                          std::chrono::milliseconds socket_timeout) {
    limited_ = true;
    wait_ = wait;
    session_end_ = session_end;
    receive_timeout_ = socket_timeout;
}

void Transport::BoundReceives(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) +
                std::chrono::milliseconds(1);
    if (left < std::chrono::milliseconds(1)) left = std::chrono::milliseconds(1);
    // Within the slack either way: a receive that ends this much early
    // still counts as timed out (FillBefore), one that ends this much late
    // is late by no more than a timer may be.
    auto off = left > receive_timeout_ ? left - receive_timeout_ : receive_timeout_ - left;
    if (receive_timeout_.count() > 0 && off <= kTimerSlack) return;
    net::SetReceiveTimeout(socket_, left.count());
    receive_timeout_ = left;
}

// Waits until the module has a record to read, looking at the gate between
// short waits: a reload may ask the session to end meanwhile (idle tells
// whether it waits for a command with nothing of it read yet).
Transport::Fill Transport::AwaitRecord(Clock::time_point deadline, bool idle) {
    for (;;) {
        TlsGate::Ask ask = gate_->Asks();
        if (ask == TlsGate::Ask::kEndNow || (idle && ask == TlsGate::Ask::kEndIfIdle))
            return Fill::kReloading;
        if (module_.pending(handle_, 0) > 0) return Fill::kData;
        Clock::time_point now = Clock::now();
        if (deadline <= now) return Fill::kTimedOut;
        auto wait = std::min<Clock::duration>(kReloadLook, deadline - now);
        auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
        // Readable, closed or failed: the receive tells which.
        if (net::WaitReadable(socket_, static_cast<int>(wait_ms)) != 0) return Fill::kData;
        // The client keeps quiet: what the handshake touched of the
        // thread's stack goes back while it waits, once until data comes.
        if (!stack_released_) os::ReleaseUnusedStack();
        stack_released_ = true;
    }
}

Transport::Fill Transport::FillBefore(Clock::time_point line_deadline, bool idle) {
    Clock::time_point deadline = session_end_;
    if (limited_) {
        Clock::time_point now = Clock::now();
        deadline = std::min({session_end_, line_deadline, now + wait_});
        if (deadline <= now) return Fill::kTimedOut;
    }
    if (handle_ != nullptr && gate_ != nullptr) {
        Fill ready = AwaitRecord(deadline, idle);
        if (ready != Fill::kData) return ready;
    }
    if (limited_) {
        Clock::time_point now = Clock::now();
        if (deadline <= now) return Fill::kTimedOut;
        BoundReceives(deadline);
    }
    return Receive(deadline);
}

Transport::Fill Transport::Receive(Clock::time_point deadline) {
    char chunk[kChunk];
    int n = 0;
    if (handle_ != nullptr) {
        // Take what the module has decrypted already, else wait for a record.
        int pending = module_.pending(handle_, 0);
        int want = pending > 0 && pending < kChunk ? pending : kChunk;
        n = module_.recv(handle_, 0, chunk, want);
    } else {
        n = net::Recv(socket_, chunk, kChunk);
    }
    // A receive timeout may end a little before the deadline it was set to.
    if (n <= 0)
        return limited_ && Clock::now() + kTimerSlack >= deadline ? Fill::kTimedOut : Fill::kClosed;
    stack_released_ = false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return Fill::kData;
}

Transport::Read Transport::ReadLine(std::string& line, std::size_t max_length, Wait wait) {
    std::string_view view;
    Read read = ReadLine(view, max_length, wait);
    if (read == Read::kLine || read == Read::kTooLong) line.assign(view);
    return read;
}

Transport::Read Transport::ReadLine(std::string_view& line, std::size_t max_length, Wait wait) {
    Clock::time_point line_deadline = Clock::time_point::max();
    if (limited_ && wait == Wait::kWholeLine) line_deadline = Clock::now() + wait_;
    bool too_long = false;
    // Set while a dropped over-long line's last kept byte was a CR.
    bool dropped_cr = false;
    for (;;) {
        std::size_t end = buffer_.find('\n', start_);
        if (end != std::string::npos) {
            last_line_crlf_ = end > start_ ? buffer_[end - 1] == '\r' : dropped_cr;
            line = too_long ? std::string_view()
                            : std::string_view(buffer_).substr(start_, end - start_);
            start_ = end + 1;
            if (last_line_crlf_ && !line.empty()) line.remove_suffix(1);
            if (line.size() > max_length) too_long = true;
            return too_long ? Read::kTooLong : Read::kLine;
        }
        buffer_.erase(0, start_);
        start_ = 0;
        if (buffer_.size() > max_length) {
            too_long = true;
            dropped_cr = buffer_.back() == '\r';
            buffer_.clear();
        }
        bool idle = wait == Wait::kWholeLine && buffer_.empty() && !too_long;
        Fill got = FillBefore(line_deadline, idle);
        if (got == Fill::kClosed) return Read::kClosed;
        if (got == Fill::kTimedOut) return Read::kTimedOut;
        if (got == Fill::kReloading) return Read::kReloading;
    }
}
