// A certificate file as authorities deliver it: the server's certificate
// first, then the certificates that sign it, all sent to every peer.
#pragma once

#include <openssl/ssl.h>

enum class ChainLoad {
    Served,     // the chain is in the context
    Failed,     // its first certificate did not load; the load line is logged
    NotForKey,  // its first certificate does not belong to the context's key
};

// LoadCertificateChain: reads the PEM file at path and, unless its first
// certificate does not belong to the private key already in the context,
// makes it the context's certificate with the rest as its chain. A first
// certificate that cannot be read or taken in is logged with "Error %X from
// SSL_CTX_use_certificate_file" (the oldest error of the load) and nothing
// is taken in. A later certificate that cannot be read or taken in is logged
// the same way; the certificates before it are served. NotForKey logs
// nothing and takes nothing in. With no key in the context nothing is
// compared.
[[nodiscard]] ChainLoad LoadCertificateChain(SSL_CTX* context, const char* path);
