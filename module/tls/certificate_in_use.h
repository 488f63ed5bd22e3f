// Start-up's certificate: SERVER.CA, else SERVER.CRT, read as a chain.
#pragma once

#include <openssl/ssl.h>

// LoadCertificateInUse: loads the certificate in use of the store in
// module_dir into the context, after its private key. A missing file is
// passed over without a line. A SERVER.CA that fails to load is logged and
// SERVER.CRT is not tried.
void LoadCertificateInUse(SSL_CTX* context, const char* module_dir);
