#include "transport.h"

#include "net.h"

namespace {

constexpr int kChunk = 16384;

}  // namespace

Transport::Transport(SOCKET socket, const ModuleExports& module)
    : socket_(socket), module_(module) {}

Transport::~Transport() {
    if (handle_ == nullptr) return;
    module_.free(handle_, 0);
    if (module_.gate != nullptr) module_.gate->Leave();
}

bool Transport::StartTls(bool server) {
    buffer_.clear();
    if (module_.gate != nullptr && !module_.gate->Enter()) return false;
    int result = server ? module_.accept(&handle_, socket_) : module_.connect(&handle_, socket_);
    if (result == 0) return true;
    handle_ = nullptr;
    if (module_.gate != nullptr) module_.gate->Leave();
    return false;
}

bool Transport::StartTlsServer() {
    return StartTls(true);
}

bool Transport::StartTlsClient() {
    return StartTls(false);
}

bool Transport::SendAll(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        int count = static_cast<int>(data.size() - sent);
        int n = handle_ ? module_.send(handle_, 0, data.data() + sent, count)
                        : net::Send(socket_, data.data() + sent, count);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool Transport::Fill() {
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
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

Transport::Read Transport::ReadLine(std::string& line, std::size_t max_length) {
    bool too_long = false;
    for (;;) {
        std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = too_long ? std::string() : buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > max_length) too_long = true;
            return too_long ? Read::kTooLong : Read::kLine;
        }
        if (buffer_.size() > max_length) {
            too_long = true;
            buffer_.clear();
        }
        if (!Fill()) return Read::kClosed;
    }
}
