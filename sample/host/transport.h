// One connection's byte stream, plain or through the SSL interface module,
// with the line reading an SMTP peer needs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "module_binding.h"
#include "tls_gate.h"

class Transport {
  public:
    // kReloading: a pending reload asks this TLS session to end now (see
    // TlsGate::Asks); the session says so and ends.
    enum class Read { kLine, kTooLong, kClosed, kTimedOut, kReloading };
    // How long a read may wait: for the whole line (a command, so that a
    // client trickling a byte at a time is still timed out), or for each
    // next piece of data (message data, which may take long but must move).
    enum class Wait { kWholeLine, kEachChunk };
    using Clock = std::chrono::steady_clock;

    // Borrows the socket; the caller closes it after the transport is gone.
    // The gate (null: the module is never reloaded) is held from
    // EnterGate until the transport is gone, and the module is used only
    // while it is held.
    Transport(SOCKET socket, const ModuleExports& module, TlsGate* gate = nullptr);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Enters the gate before a TLS start; wait_for_reload as TlsGate::Enter.
    // Without a gate, kEntered.
    [[nodiscard]] TlsGate::Entry EnterGate(bool wait_for_reload);
    // Leaves it again before any TLS start (the transport's end leaves it
    // otherwise).
    void LeaveGate();

    // Puts TLS on the socket, server side (SSLaccept) or client side
    // (SSLconnect), entering the gate first unless EnterGate did. False when
    // the gate or the module refused (the module has logged why). Input
    // already read in plain text is dropped: nothing sent before the
    // handshake may count as said under TLS.
    [[nodiscard]] bool StartTlsServer();
    [[nodiscard]] bool StartTlsClient();
    bool tls() const { return handle_ != nullptr; }

    [[nodiscard]] bool SendAll(const std::string& data);
    [[nodiscard]] bool SendAll(const char* data, std::size_t size);

    // Bounds every later read: each waits at most wait as the read says,
    // and none past the end of the session. Without it reads wait as the
    // socket's own timeouts allow. socket_timeout: the receive timeout the
    // socket has already (zero: none known).
    void SetLimits(std::chrono::milliseconds wait, Clock::time_point session_end,
                   std::chrono::milliseconds socket_timeout = std::chrono::milliseconds(0));

    // Lets the next blocking receives (the module's too) wait until
    // deadline, give or take the timer slack. The socket's timeout is set
    // only when it is off by more than that: setting it before every read
    // would cost a system call each.
    void BoundReceives(Clock::time_point deadline);

    // The next line without its CR LF (a bare LF ends a line too). A line
    // longer than max_length is read to its end, dropped, and kTooLong.
    // kTimedOut when the limits ran out first.
    Read ReadLine(std::string& line, std::size_t max_length, Wait wait = Wait::kEachChunk);
    // The same, the line left in the transport's buffer: valid until the
    // next read, and not copied.
    Read ReadLine(std::string_view& line, std::size_t max_length, Wait wait = Wait::kEachChunk);
    // Whether the last line read ended in CR LF rather than a bare LF.
    bool last_line_crlf() const { return last_line_crlf_; }

  private:
    [[nodiscard]] bool StartTls(bool server);
    enum class Fill { kData, kClosed, kTimedOut, kReloading };
    Fill FillBefore(Clock::time_point line_deadline, bool idle);
    [[nodiscard]] Fill AwaitRecord(Clock::time_point deadline, bool idle);
    // Apart from the waits, so that its chunk is no part of the stack a
    // quiet connection's thread keeps while it waits.
    [[gnu::noinline]] Fill Receive(Clock::time_point deadline);

    SOCKET socket_;
    const ModuleExports& module_;
    TlsGate* gate_;
    bool in_gate_ = false;
    TlsHandle handle_ = nullptr;
    std::string buffer_;
    // Where the unread part of buffer_ starts: taking a line moves it, and
    // the bytes before it go only when more must be read. Erasing each line
    // from the front would move the rest of the buffer for every line.
    std::size_t start_ = 0;
    bool limited_ = false;
    std::chrono::milliseconds wait_{0};
    Clock::time_point session_end_ = Clock::time_point::max();
    bool last_line_crlf_ = false;
    // Whether the thread's unused stack went back since data last came.
    bool stack_released_ = false;
    // The receive timeout the socket has now; zero when unknown.
    std::chrono::milliseconds receive_timeout_{0};
};
