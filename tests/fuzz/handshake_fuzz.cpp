// The server side of a loaded module under hostile clients: SSLaccept, then
// SSLrecv and SSLsend, fed either arbitrary client bytes or a real client
// whose bytes pass a proxy that flips some of them. Neither crashes nor
// hangs; whatever SSLrecv gives out is what the client sent (a prefix of
// it), and with nothing flipped the whole message arrives and echoes back.
//
// Input: the first byte picks the client: even, the rest of the input is
// the client's bytes, sent in one go; odd, a real client (TLS 1.3 when the
// byte's second bit is clear, else TLS 1.2) whose bytes towards the module
// are changed by the rest of the input, read as (offset high, offset low,
// xor) triples.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "seclayer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// The message the real client sends; long enough for more than one record
// under a small flip.
const std::string kMessage = [] {
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += "line " + std::to_string(i) + " of the client's message\r\n";
    return text;
}();

void BlockTimerSignal() {
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, nullptr);
}

// A 2048-bit RSA key and its self-signed certificate in the store.
void MakeStore(const fs::path& store) {
    fs::create_directories(store);
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 365L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("mail.example.test"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    X509_sign(certificate, key, EVP_sha256());
    BIO* key_file = BIO_new_file((store / "SERVER.KEY").c_str(), "wb");
    BIO* crt_file = BIO_new_file((store / "SERVER.CRT").c_str(), "wb");
    if (!key_file || !crt_file ||
        !PEM_write_bio_PrivateKey_traditional(key_file, key, nullptr, nullptr, 0, nullptr,
                                              nullptr) ||
        !PEM_write_bio_X509(crt_file, certificate))
        Broken("cannot write the store");
    BIO_free(key_file);
    BIO_free(crt_file);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

struct Module {
    testing_support::HostDir host;
    testing_support::ModuleCopy copy;
    decltype(&SSLaccept) accept = nullptr;
    decltype(&SSLfree) free = nullptr;
    decltype(&SSLsend) send = nullptr;
    decltype(&SSLrecv) recv = nullptr;
    SSL_CTX* client12 = nullptr;
    SSL_CTX* client13 = nullptr;
    Module() {
        // The failures hostile clients cause are logged; debug lines would
        // only fill the disk.
        host.SetDebug(false);
        MakeStore(copy.store());
        if (!copy.Load()) Broken("the module does not load");
        accept = copy.Export<decltype(&SSLaccept)>("SSLaccept");
        free = copy.Export<decltype(&SSLfree)>("SSLfree");
        send = copy.Export<decltype(&SSLsend)>("SSLsend");
        recv = copy.Export<decltype(&SSLrecv)>("SSLrecv");
        if (!accept || !free || !send || !recv) Broken("exports missing");
        client12 = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(client12, TLS1_2_VERSION);
        client13 = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(client13, TLS1_3_VERSION);
    }
};

Module* module = nullptr;

void SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        data += put;
        size -= static_cast<size_t>(put);
    }
}

void Drain(int fd) {
    char chunk[4096];
    for (;;) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
    }
}

// Forwards both ways between the client's socket and the module's until
// either side closes, changing the bytes towards the module at the flips'
// offsets. Closing one side shuts the other down for writing.
void Proxy(int client, int server, const std::map<size_t, uint8_t>& flips) {
    size_t offset = 0;
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int side = 0; side < 2; ++side) {
            if (!open[side] || !(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            uint8_t chunk[16384];
            ssize_t got = ::recv(fds[side].fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            const int to = fds[1 - side].fd;
            if (got <= 0) {
                open[side] = false;
                fds[side].fd = -1;
                shutdown(to, SHUT_WR);
                continue;
            }
            if (side == 0) {
                for (ssize_t i = 0; i < got; ++i) {
                    auto flip = flips.find(offset + static_cast<size_t>(i));
                    if (flip != flips.end()) chunk[i] ^= flip->second;
                }
                offset += static_cast<size_t>(got);
            }
            SendAll(to, chunk, static_cast<size_t>(got));
        }
    }
}

// The real client: handshake, the message, its echo read back, a clean
// close. True when the echo came back whole and equal.
bool RealClient(int fd, SSL_CTX* context, bool flipped) {
    // A client that waits for bytes a flip has lost gives up soon; an
    // unchanged session is given all the time a loaded machine needs.
    timeval wait = flipped ? timeval{0, 200000} : timeval{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    bool echoed = false;
    if (SSL_connect(ssl) == 1 &&
        SSL_write(ssl, kMessage.data(), static_cast<int>(kMessage.size())) > 0) {
        std::string echo;
        char chunk[4096];
        int got;
        while (echo.size() < kMessage.size() && (got = SSL_read(ssl, chunk, sizeof chunk)) > 0)
            echo.append(chunk, static_cast<size_t>(got));
        echoed = echo == kMessage;
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    shutdown(fd, SHUT_RDWR);
    return echoed;
}

// The host's side: accept, then echo what arrives until the client stops.
std::string Serve(int fd) {
    SSL* handle = nullptr;
    std::string received;
    if (module->accept(&handle, fd) == 0) {
        if (handle == nullptr) Broken("SSLaccept succeeded without a handle");
        char chunk[4096];
        int got;
        while ((got = module->recv(handle, 0, chunk, sizeof chunk)) > 0) {
            received.append(chunk, static_cast<size_t>(got));
            if (module->send(handle, 0, chunk, got) != got) break;
        }
        module->free(handle, 0);
    } else if (handle != nullptr) {
        Broken("SSLaccept failed and left a handle");
    }
    return received;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = new Module;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool real_client = data[0] & 1;
    int to_module[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_module) != 0) std::abort();

    std::string received;
    if (!real_client) {
        std::thread client([&] {
            BlockTimerSignal();
            SendAll(to_module[0], data + 1, size - 1);
            shutdown(to_module[0], SHUT_WR);
            Drain(to_module[0]);
        });
        received = Serve(to_module[1]);
        close(to_module[1]);
        client.join();
        close(to_module[0]);
        // Nothing a client can send unencrypted passes for data.
        if (!received.empty()) Broken("data out of raw bytes");
        return 0;
    }

    std::map<size_t, uint8_t> flips;
    for (size_t i = 1; i + 2 < size; i += 3)
        if (data[i + 2] != 0) flips[(size_t{data[i]} << 8) | data[i + 1]] ^= data[i + 2];
    // Two flips of one byte may cancel out.
    std::erase_if(flips, [](const auto& flip) { return flip.second == 0; });
    int to_client[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_client) != 0) std::abort();
    SSL_CTX* context = (data[0] & 2) ? module->client12 : module->client13;
    bool echoed = false;
    std::thread client([&] {
        BlockTimerSignal();
        echoed = RealClient(to_client[0], context, !flips.empty());
    });
    std::thread proxy([&] {
        BlockTimerSignal();
        Proxy(to_client[1], to_module[0], flips);
    });
    received = Serve(to_module[1]);
    shutdown(to_module[1], SHUT_RDWR);
    client.join();
    proxy.join();
    for (int fd : {to_module[0], to_module[1], to_client[0], to_client[1]}) close(fd);

    if (kMessage.compare(0, received.size(), received) != 0) Broken("data not what was sent");
    if (flips.empty() && (received != kMessage || !echoed)) Broken("clean session not served");
    return 0;
}
