// SSL_CTX_use_RSAPrivateKey_file is deprecated in OpenSSL 3 but is the call
// that takes only an RSA key, as the store's key is.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "startup.h"
#include "openssl_lifetime.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "certificate_in_use.h"
#include "dh_group.h"
#include "format.h"
#include "hostbase.h"
#include "module_state.h"
#include "passphrase.h"
#include "store.h"
#include "store_commit.h"
#include "string_ids.h"
#include "texts.h"

namespace {

constexpr WORD kWinsockVersion = 0x0101;
constexpr long kSessionCacheSize = 128;
// Earlier releases of this module wrote 1024-bit keys and MD5-signed
// certificates; a system default of level 2 would refuse such a store.
constexpr int kSecurityLevel = 1;
// Every suite OpenSSL has, anonymous ones included; the security level
// above decides which of them a handshake may use.
constexpr char kCipherList[] = "ALL:ADH";

SSL_CTX* g_shared_context = nullptr;

[[nodiscard]] bool StartWinsock() {
    WSADATA details;
    if (WSAStartup(kWinsockVersion, &details) == 0) return true;
    WriteLog(-1, GetString(string_ids::kWinsockFailed, string_ids::kShortLimit));
    return false;
}

void LogLoadFailure(const char* format) {
    WriteLog(-1, FormatCode(format, static_cast<uint32_t>(ERR_get_error())).text);
}

// OpenSSL 3 refuses groups under 1024 bits; a refused group is passed over.
void OfferDhGroup(SSL_CTX* context) {
    EvpPkeyPtr group = BuildDHParameters();
    if (group && SSL_CTX_set0_tmp_dh_pkey(context, group.get()) == 1) group.release();
}

using PemFileLoad = int (*)(SSL_CTX*, const char*, int);

// Loads the store file as PEM when Exist reports it; a missing file is
// passed over without a line, a failed load logs failure_format.
void LoadStoreFile(SSL_CTX* context, const char* module_dir, StoreFile file, PemFileLoad load,
                   const char* failure_format) {
    PathBuffer path;
    if (!StorePathIn(module_dir, file, path) || Exist(path.text) == 0) return;
    // Each logged load reports its own error, not one an earlier step left.
    ERR_clear_error();
    if (load(context, path.text, SSL_FILETYPE_PEM) < 1) LogLoadFailure(failure_format);
}

void ConfigureContext(SSL_CTX* context, const char* module_dir) {
    SSL_CTX_set_security_level(context, kSecurityLevel);
    SSL_CTX_set_quiet_shutdown(context, 1);
    // An idle connection (a mail client between commands) then holds no
    // record buffers: about 34 KB less per open connection.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_sess_set_cache_size(context, kSessionCacheSize);
    (void)SSL_CTX_set_cipher_list(context, kCipherList);
    // The suite from our order, which puts ECDHE before static RSA, so that
    // a client offering both gets forward secrecy whatever it prefers.
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
    OfferDhGroup(context);
    SSL_CTX_set_default_passwd_cb(context, PassphraseCallback);
    LoadStoreFile(context, module_dir, StoreFile::Key, SSL_CTX_use_RSAPrivateKey_file,
                  texts::kKeyLoadFailed);
    // After the key: the certificate is checked against it.
    LoadCertificateInUse(context, module_dir);
    // No temporary RSA key: OpenSSL 3 has no export suites and never asks.
}

// A failed start-up gives back what it took, since shut-down undoes only a
// successful one: the WinSock use, the pass phrase and the thread's error
// queue. OpenSSL's library initialisation stays; it belongs to the process.
BOOL FailAfterWinsock() {
    ClearStoredPassphrase();
    ERR_clear_error();
    WSACleanup();
    return FALSE;
}

}  // namespace

SSL_CTX* SharedTlsContext() {
    return g_shared_context;
}

BOOL ModuleStartup(HINSTANCE instance) {
    g_module_instance = instance;
    if (!StartWinsock()) return FALSE;

    // OpenSSL is initialised before any other OpenSSL call, the pass phrase
    // recovery's OPENSSL_cleanse included: on Win32 only the first
    // initialisation can keep the configuration file from being read. No
    // lock array and no locking callback: OpenSSL 3 does its own locking.
    InitialiseModuleOpenSsl();

    char module_dir[kPathBufferSize];
    GetModuleDirectory(module_dir);
    // Finishes or undoes a generation that died midway, and keeps a live
    // one in another process from committing while the store is read.
    const StoreReadGuard store_guard(module_dir);
    RecoverStoredPassphrase(module_dir);

    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (context == nullptr) {
        WriteLog(-1, texts::kCtxNewFailed);
        return FailAfterWinsock();
    }
    ConfigureContext(context, module_dir);
    g_shared_context = context;
    return TRUE;
}

// Win32 also sends the process detach after a refused process attach; only a
// successful start-up, which left a context, has anything to undo.
void ModuleShutdown() {
    if (g_shared_context == nullptr) return;
    SSL_CTX_free(g_shared_context);
    g_shared_context = nullptr;
    // No locking callback to remove and no lock array to close with OpenSSL 3.
    ClearStoredPassphrase();
    WSACleanup();
}
