// Start-up's certificate: SERVER.CA, else SERVER.CRT, read as a chain,
// checked against the key, and its dates reported.
#pragma once

#include <openssl/ssl.h>

// LoadCertificateInUse: loads the certificate in use of the store in
// module_dir into the context, after its private key. A missing file is
// passed over without a line. A certificate that does not belong to the key
// is logged and not taken in; when it was SERVER.CA, SERVER.CRT is loaded in
// its place (and logged the same way if it does not belong either). A
// SERVER.CA that fails to load is logged and SERVER.CRT is not tried. The
// certificate taken in is logged when it has expired, is not yet valid or
// runs out within 30 days.
void LoadCertificateInUse(SSL_CTX* context, const char* module_dir);
