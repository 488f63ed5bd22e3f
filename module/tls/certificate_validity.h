// The dates of the certificate in use, said at start-up: a certificate that
// has run out fails every client that checks it, and nothing else says why.
#pragma once

#include <openssl/x509.h>

// Days before its end from which a certificate is reported as running out.
inline constexpr int kExpiryWarningDays = 30;

// ReportValidity: logs one line naming the file at path when the
// certificate has expired, is not yet valid, or runs out within
// kExpiryWarningDays days; nothing otherwise.
void ReportValidity(const X509* certificate, const char* path);
