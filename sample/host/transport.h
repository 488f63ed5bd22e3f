// One connection's byte stream, plain or through the SSL interface module,
// with the line reading an SMTP peer needs.
#pragma once

#include <string>

#include "module_binding.h"

class Transport {
  public:
    enum class Read { kLine, kTooLong, kClosed };

    // Borrows the socket; the caller closes it after the transport is gone.
    Transport(SOCKET socket, const ModuleExports& module);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Puts TLS on the socket, server side (SSLaccept) or client side
    // (SSLconnect). False when the module refused (it has logged why). Input
    // already read in plain text is dropped: nothing sent before the
    // handshake may count as said under TLS.
    [[nodiscard]] bool StartTlsServer();
    [[nodiscard]] bool StartTlsClient();
    bool tls() const { return handle_ != nullptr; }

    [[nodiscard]] bool SendAll(const std::string& data);

    // The next line without its CR LF (a bare LF ends a line too). A line
    // longer than max_length is read to its end, dropped, and kTooLong.
    Read ReadLine(std::string& line, std::size_t max_length);

  private:
    [[nodiscard]] bool StartTls(bool server);
    [[nodiscard]] bool Fill();

    SOCKET socket_;
    const ModuleExports& module_;
    TlsHandle handle_ = nullptr;
    std::string buffer_;
};
