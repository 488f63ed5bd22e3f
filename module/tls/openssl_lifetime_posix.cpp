#include <openssl/ssl.h>

#include "openssl_lifetime.h"

void InitialiseModuleOpenSsl() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

// The shared libraries stay for the next load, and OpenSSL cannot be
// initialised again once cleaned up.
void ReleaseModuleOpenSsl() {}
