// The host's end of the hostctl control channel: one thread that answers
// one request line per connection with the handler's answer line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class ControlServer {
  public:
    using Handler = std::function<std::string(const std::string& request)>;

    ControlServer() = default;
    ~ControlServer() { Stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Opens the channel at the address and starts answering. False with the
    // reason when it cannot be opened (another host runs in the directory).
    [[nodiscard]] bool Start(const std::string& address, Handler handler, std::string& error);
    void Stop();

  private:
    void Run();

    std::string address_;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // The platform's channel: a listening socket or a pipe handle.
    std::intptr_t channel_ = -1;
    // POSIX: the open directory that holds the socket.
    std::intptr_t directory_ = -1;
};
