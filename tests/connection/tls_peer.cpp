/*
 * Puts OpenSSL on the test's end of a socket. TlsClient never gives its SSL the socket: the SSL
 * reads and writes two memory BIOs, ReceiveRecord carries socket bytes into one, and TakePending
 * empties the other for Flush, Seal or a test to send. The client's waiting loops share one
 * pattern: call OpenSSL, and when it wants input, send what is pending before blocking on the
 * socket. TlsServer is bound to its socket directly. Setup failures throw, while later ones come
 * back as false or as short data.
 */
#include "tls_peer.h"

#include <openssl/err.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "loopback.h"
#include "test_support.h"

namespace connection_testing {

namespace {

// Records are at most 16 KiB plus their overhead; every loop below ends
// after this many socket reads.
constexpr int kMaxReads = 200;

// A reference of the caller's own to a shared context.
SslCtxPtr Share(SSL_CTX* shared) {
    SSL_CTX_up_ref(shared);
    return SslCtxPtr(shared);
}

}  // namespace

std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(testing_support::ProgramDirectory()) / "connection_fixtures" /
           name;
}

SslCtxPtr MakeClientContext(const ClientOptions& options) {
    SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context) throw std::runtime_error("SSL_CTX_new");
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Whatever the system's default level, a self-signed test certificate
    // and legacy suites are what the tests ask for.
    SSL_CTX_set_security_level(context.get(), 1);
    if (options.max_version) SSL_CTX_set_max_proto_version(context.get(), options.max_version);
    if (options.cipher_list) SSL_CTX_set_cipher_list(context.get(), options.cipher_list);
    SSL_CTX_set_options(context.get(), options.options);
    return context;
}

SslCtxPtr MakeServerContext(int max_version) {
    SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context) throw std::runtime_error("SSL_CTX_new");
    SSL_CTX_set_security_level(context.get(), 1);
    if (max_version) SSL_CTX_set_max_proto_version(context.get(), max_version);
    if (SSL_CTX_use_PrivateKey_file(context.get(), Fixture("server_key.pem").string().c_str(),
                                    SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_certificate_file(context.get(), Fixture("server_crt.pem").string().c_str(),
                                     SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the fixture key and certificate");
    return context;
}

TlsClient::TlsClient(SOCKET socket, const ClientOptions& options)
    : TlsClient(socket, MakeClientContext(options), options.session) {}

TlsClient::TlsClient(SOCKET socket, SSL_CTX* shared) : TlsClient(socket, Share(shared), nullptr) {}

TlsClient::TlsClient(SOCKET socket, SslCtxPtr context, SSL_SESSION* session)
    : socket_(socket), context_(std::move(context)) {
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_) throw std::runtime_error("SSL_new");
    // The SSL takes ownership of both BIOs, the first for reading and the second for writing. An
    // empty BIO made this way asks for a retry instead of reporting the end, which is why the
    // loops below see SSL_ERROR_WANT_READ.
    SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_.get());
    // The session has to be in place before the first handshake call, since that call writes the
    // ClientHello which offers it.
    if (session) SSL_set_session(ssl_.get(), session);
}

// Reading empties the BIO, so each byte is handed out once and the caller must send it or lose it.
std::string TlsClient::TakePending() {
    BIO* out = SSL_get_wbio(ssl_.get());
    std::string bytes(static_cast<size_t>(BIO_ctrl_pending(out)), '\0');
    if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

bool TlsClient::Flush() {
    return SendAll(socket_, TakePending());
}

// Takes whatever one recv returns, which may be part of a record or several; the BIO collects the
// pieces until OpenSSL can use them. The end of the stream and a socket error both give false.
bool TlsClient::ReceiveRecord() {
    char buffer[16 * 1024 + 512];
    int now = recv(socket_, buffer, sizeof buffer, 0);
    if (now <= 0) return false;
    BIO_write(SSL_get_rbio(ssl_.get()), buffer, now);
    return true;
}

bool TlsClient::SendHello() {
    // With nothing to read yet, this call writes the ClientHello and stops wanting input, so its
    // result says nothing useful.
    SSL_do_handshake(ssl_.get());
    return Flush();
}

bool TlsClient::Handshake() {
    for (int read = 0; read < kMaxReads; ++read) {
        if (SSL_do_handshake(ssl_.get()) == 1) return true;
        if (SSL_get_error(ssl_.get(), -1) != SSL_ERROR_WANT_READ) return false;
        // Flushing comes first because the server answers only what it has received; the other
        // order would leave both sides waiting.
        if (!Flush() || !ReceiveRecord()) return false;
    }
    return false;
}

bool TlsClient::HandshakeClosingWithFinished() {
    // SSL_get_finished is non-zero once the client has made its Finished.
    char finished[EVP_MAX_MD_SIZE];
    bool ended = false;
    for (int read = 0; read < kMaxReads; ++read) {
        const bool done = SSL_do_handshake(ssl_.get()) == 1;
        if (!done && SSL_get_error(ssl_.get(), -1) != SSL_ERROR_WANT_READ) return false;
        // In a full TLS 1.2 handshake the Finished appears a round before the end, so the loop
        // goes on to read the server's answer. In TLS 1.3 it appears in the round that completes
        // the handshake, so it must be sent before done is looked at.
        if (!ended && SSL_get_finished(ssl_.get(), finished, sizeof finished) > 0) {
            if (!SendWithEndTogether(socket_, TakePending())) return false;
            ended = true;
        } else if (!Flush()) {
            return false;
        }
        if (done) return ended;
        if (!ReceiveRecord()) return false;
    }
    return false;
}

std::string TlsClient::Seal(const std::string& data) {
    // Anything still pending goes out ahead of the data: after Handshake without Flush, the result
    // starts with the client's last flight.
    SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size()));
    return TakePending();
}

bool TlsClient::Write(const std::string& data) {
    return SendAll(socket_, Seal(data));
}

std::string TlsClient::Read(size_t count) {
    std::string data;
    for (int read = 0; read < kMaxReads && data.size() < count; ++read) {
        char buffer[4096];
        // Never asks for more than is still missing, so later bytes stay for the next Read. For a
        // count of 5000 the first call may take 4096 bytes and the next at most 904.
        int now = SSL_read(ssl_.get(), buffer,
                           static_cast<int>(std::min(sizeof buffer, count - data.size())));
        if (now > 0) {
            data.append(buffer, static_cast<size_t>(now));
            continue;
        }
        if (SSL_get_error(ssl_.get(), now) != SSL_ERROR_WANT_READ) break;
        // Reading may have made something to send (a key update answer).
        if (!Flush() || !ReceiveRecord()) break;
    }
    return data;
}

bool TlsClient::ReceiveTicket() {
    for (int read = 0; read < kMaxReads; ++read) {
        char byte = 0;
        const int now = SSL_read(ssl_.get(), &byte, 1);
        // Tickets that follow the handshake are processed inside SSL_read, so the session is
        // fetched afresh after each call and checked before the result of the read. A session that
        // already has a ticket gives true without touching the socket.
        if (SSL_SESSION_has_ticket(SSL_get0_session(ssl_.get())) == 1) return true;
        if (now > 0 || SSL_get_error(ssl_.get(), now) != SSL_ERROR_WANT_READ) return false;
        if (!Flush() || !ReceiveRecord()) return false;
    }
    return false;
}

std::string TlsClient::CipherLine() const {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_.get());
    if (!cipher) return {};
    // The version is the one OpenSSL lists for the cipher, not the connection's: a suite dating
    // from TLS 1.0 says so even over TLS 1.2.
    return std::string("SSL:  Cipher is ") + SSL_CIPHER_get_version(cipher) + " " +
           SSL_CIPHER_get_name(cipher);
}

TlsServer::TlsServer(SOCKET socket, int max_version)
    : TlsServer(socket, MakeServerContext(max_version)) {}

TlsServer::TlsServer(SOCKET socket, SSL_CTX* shared) : TlsServer(socket, Share(shared)) {}

TlsServer::TlsServer(SOCKET socket, SslCtxPtr context) : context_(std::move(context)) {
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_) throw std::runtime_error("SSL_new");
    // SSL_set_fd does not take over the socket, so closing it stays with the caller.
    SSL_set_fd(ssl_.get(), static_cast<int>(socket));
}

bool TlsServer::Accept() {
    return SSL_accept(ssl_.get()) == 1;
}

}  // namespace connection_testing
