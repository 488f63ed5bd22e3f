#include <openssl/ssl.h>

#include "openssl_lifetime.h"

// No atexit handler: it would be left pointing into this module once the
// host unloads it. Unload cleans up instead.
void InitialiseModuleOpenSsl() {
    OPENSSL_init_ssl(
        OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
        nullptr);
}

void ReleaseModuleOpenSsl() {
    OPENSSL_cleanup();
}
