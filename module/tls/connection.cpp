// The connection calls: a TLS connection handle made from the shared TLS
// context on the host's socket, then data through it, then its release. The
// socket is the host's throughout; nothing here closes it.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "close_test.h"
#include "connection_failure.h"
#include "format.h"
#include "hostbase.h"
#include "seclayer.h"
#include "startup.h"
#include "texts.h"

namespace {

// The error code of the failures that OpenSSL does not report: all bits set.
constexpr DWORD kNoQueuedCode = 0xFFFFFFFFu;

void Debug(const char* line) {
    WriteDebugLog(-1, line);
}

// The handle goes into the slot at once, so that the host sees it while the
// handshake runs.
[[nodiscard]] bool NewHandleInto(SSL** slot) {
    *slot = SSL_new(SharedTlsContext());
    return *slot != nullptr;
}

[[nodiscard]] bool AttachSocket(SSL* handle, SOCKET socket) {
    return SSL_set_fd(handle, static_cast<int>(socket)) > 0;
}

void LogCipher(const SSL_CIPHER* cipher) {
    const auto line =
        FormatTwo(texts::kCipherIs, SSL_CIPHER_get_version(cipher), SSL_CIPHER_get_name(cipher));
    WriteLog(-1, line.text);
}

}  // namespace

int WINAPI SSLaccept(SSL** slot, SOCKET socket) {
    // Whatever an earlier call left queued on this thread is not this
    // handshake's error.
    ERR_clear_error();

    Debug(texts::kBeforeSslNew);
    const bool made = NewHandleInto(slot);
    Debug(texts::kAfterSslNew);
    // A handle that cannot be made has no error line of its own: it is
    // logged as the SSL_set_fd step it leaves undone, the line a host's log
    // has always shown for a connection that got no handle.
    if (!made) return FailWithQueuedCode(slot, texts::kSetFdFailed);

    Debug(texts::kBeforeSslClear);
    SSL_clear(*slot);
    Debug(texts::kAfterSslClear);

    Debug(texts::kBeforeSslSetFd);
    const bool attached = AttachSocket(*slot, socket);
    Debug(texts::kAfterSslSetFd);
    if (!attached) return FailWithQueuedCode(slot, texts::kSetFdFailed);

    // One call, never retried: on a non-blocking socket a handshake that
    // would have to wait fails here.
    Debug(texts::kBeforeSslAccept);
    const int accepted = SSL_accept(*slot);
    Debug(texts::kAfterSslAccept);
    if (accepted <= 0) return FailWithQueuedCode(slot, texts::kAcceptFailed);

    if (ClosedByClient(socket)) return FailConnection(slot, texts::kClosedByClient, kNoQueuedCode);

    Debug(texts::kBeforeGetCipher);
    const SSL_CIPHER* cipher = SSL_get_current_cipher(*slot);
    Debug(texts::kAfterGetCipher);
    if (cipher == nullptr) return FailConnection(slot, texts::kInvalidCipher, kNoQueuedCode);

    LogCipher(cipher);
    return 0;
}

int WINAPI SSLconnect(SSL** slot, SOCKET socket) {
    ERR_clear_error();

    // As in SSLaccept: no handle is logged as the SSL_set_fd step.
    if (!NewHandleInto(slot)) return FailWithQueuedCode(slot, texts::kSetFdFailed);
    SSL_clear(*slot);
    if (!AttachSocket(*slot, socket)) return FailWithQueuedCode(slot, texts::kSetFdFailed);
    if (SSL_connect(*slot) <= 0) return FailWithQueuedCode(slot, texts::kConnectFailed);

    // The client side reports a missing cipher with the accept-worded text,
    // as the host's log has always shown it.
    const SSL_CIPHER* cipher = SSL_get_current_cipher(*slot);
    if (cipher == nullptr) return FailConnection(slot, texts::kInvalidCipher, kNoQueuedCode);

    LogCipher(cipher);
    return 0;
}

void WINAPI SSLfree(SSL* handle, DWORD /*unused*/) {
    if (handle == nullptr) return;
    // The context's quiet-shutdown mode makes this send and wait for
    // nothing; it marks the connection closed in good order, which keeps its
    // session cached for resumption (SSL_free alone would drop it).
    SSL_shutdown(handle);
    SSL_free(handle);
}

int WINAPI SSLsend(SSL* handle, DWORD /*unused*/, const void* data, int count) {
    if (handle == nullptr) return -1;
    return SSL_write(handle, data, count);
}

int WINAPI SSLrecv(SSL* handle, DWORD /*unused*/, void* buffer, int size) {
    if (handle == nullptr) return -1;
    return SSL_read(handle, buffer, size);
}

int WINAPI SSLpending(SSL* handle, DWORD /*unused*/) {
    if (handle == nullptr) return 0;
    return SSL_pending(handle);
}
