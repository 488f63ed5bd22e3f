#include <openssl/ssl.h>

#include "openssl_lifetime.h"

// No atexit handler: it would be left pointing into this module once the
// host unloads it. Unload cleans up instead.
// No configuration file: the module needs none, and one can load engine or
// provider code into the host. The flag only holds in the first call that
// initialises libcrypto, explicit or implicit, so start-up makes this call
// before any other OpenSSL call.
void InitialiseModuleOpenSsl() {
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG |
                         OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     nullptr);
}

void ReleaseModuleOpenSsl() {
    OPENSSL_cleanup();
}
