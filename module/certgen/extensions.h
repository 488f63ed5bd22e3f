// The self-signed certificate's serial number and version 3 extensions, and
// the request's extension request.
#pragma once

#include <openssl/x509.h>

// SetRandomSerial: a new positive random serial number, so that no two
// generations under the same issuer share one (clients that keep accepted
// certificates refuse a second certificate with the same issuer and serial).
[[nodiscard]] bool SetRandomSerial(X509* certificate);

// AddServerExtensions: makes the certificate version 3 with what lets it
// serve both as the server's certificate and as its own trust anchor: basic
// constraints (a CA), key usage (digital signature, key encipherment,
// certificate signing), subject and authority key identifiers of its own
// key, and the host name as subject alternative name (see
// AddRequestedExtensions). The public key must be set before.
[[nodiscard]] bool AddServerExtensions(X509* certificate, const char* host_name);

// AddRequestedExtensions: asks, in an extension request, for the same
// subject alternative name, so that an authority that copies requested
// extensions issues it. The host name becomes an IP entry when it is an IP
// address literal, else a DNS name; when it is empty or holds a byte outside
// visible ASCII (which a DNS name cannot carry) there is no alternative name,
// and nothing is added.
[[nodiscard]] bool AddRequestedExtensions(X509_REQ* request, const char* host_name);
