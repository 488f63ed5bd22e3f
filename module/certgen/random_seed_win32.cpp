#include "winapi.h"  // before rand.h, which offers RAND_screen only with windows.h

// RAND_screen is deprecated in OpenSSL 3 but still offered on Win32.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include "random_seed.h"

void SeedRandomFromScreen() {
    RAND_screen();
}
