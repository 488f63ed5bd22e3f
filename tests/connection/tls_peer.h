// The test's own OpenSSL on the far end of a connection: a client driven
// through memory BIOs, so that a test decides what reaches the socket and
// when, and a plain blocking server for SSLconnect.
#pragma once

#include <openssl/ssl.h>

#include <filesystem>
#include <string>

#include "openssl_ptr.h"
#include "winapi.h"

namespace connection_testing {

// A file made at build time (bin/connection_fixtures/NAME).
std::filesystem::path Fixture(const std::string& name);

struct ClientOptions {
    int max_version = 0;                // 0: the library's highest
    const char* cipher_list = nullptr;  // TLS 1.2 and below
    uint64_t options = 0;               // SSL_OP_* added to the defaults
    SSL_SESSION* session = nullptr;     // offered for resumption
};

// The contexts the peers below make for themselves, to be made once and
// shared where many peers run: making one (and, for the server, decoding
// the fixture key and certificate) costs thousands of small allocations.
SslCtxPtr MakeClientContext(const ClientOptions& options = {});
SslCtxPtr MakeServerContext(int max_version = 0);

class TlsClient {
  public:
    TlsClient(SOCKET socket, const ClientOptions& options = {});
    // A client on a shared context (MakeClientContext); it keeps a
    // reference of its own.
    TlsClient(SOCKET socket, SSL_CTX* shared);
    // Runs the handshake to its end on the client's side. The client's last
    // flight stays unsent (see Pending) so that the test decides how it
    // leaves. False when the handshake failed.
    [[nodiscard]] bool Handshake();
    // Runs the handshake to its end; the client's Finished leaves together
    // with the end of its stream (SendWithEndTogether), and the client still
    // reads the server's last flight. False when the handshake failed.
    [[nodiscard]] bool HandshakeClosingWithFinished();
    // Sends the ClientHello only.
    [[nodiscard]] bool SendHello();
    // Bytes made by the client and not yet sent.
    std::string TakePending();
    [[nodiscard]] bool Flush();
    // Application data as records, taken as pending bytes.
    std::string Seal(const std::string& data);
    [[nodiscard]] bool Write(const std::string& data);
    // Reads application data until count bytes, the end or an error.
    std::string Read(size_t count);
    // Reads until a session ticket has come (true), or application data,
    // the end or an error came first (false).
    [[nodiscard]] bool ReceiveTicket();
    SSL* ssl() const { return ssl_.get(); }
    std::string CipherLine() const;

  private:
    TlsClient(SOCKET socket, SslCtxPtr context, SSL_SESSION* session);
    [[nodiscard]] bool ReceiveRecord();
    SOCKET socket_;
    SslCtxPtr context_;
    SslPtr ssl_;
};

// The server's side for SSLconnect: a context with the fixture key and
// certificate, one blocking handshake on the socket.
class TlsServer {
  public:
    explicit TlsServer(SOCKET socket, int max_version = 0);
    // A server on a shared context (MakeServerContext).
    TlsServer(SOCKET socket, SSL_CTX* shared);
    [[nodiscard]] bool Accept();
    SSL* ssl() const { return ssl_.get(); }

  private:
    TlsServer(SOCKET socket, SslCtxPtr context);
    SslCtxPtr context_;
    SslPtr ssl_;
};

}  // namespace connection_testing
