// Key, request and certificate generation into the certificate store.
#pragma once

#include <openssl/x509.h>

// GenerateServerCertificate: a new key, self-signed certificate and request
// in the store of the module directory. 1 when all three files are written;
// 0 after a failure, which has logged one line and left the store as it was.
int GenerateServerCertificate(const char* country, const char* state, const char* city,
                              const char* company, const char* department, const char* host_name,
                              const char* email, const char* challenge_password);

// The same into the store under module_dir (which ends in its separator).
int GenerateServerCertificateIn(const char* module_dir, const char* country, const char* state,
                                const char* city, const char* company, const char* department,
                                const char* host_name, const char* email,
                                const char* challenge_password);

// The wizard's generation: the same, and the profile's HostName (host_name)
// and ProfileData (the challenge password scrambled under it) committed
// with the key, so that whatever happens the profile opens the store's key.
int GenerateServerCertificateWithProfileIn(const char* module_dir, const char* country,
                                           const char* state, const char* city, const char* company,
                                           const char* department, const char* host_name,
                                           const char* email, const char* challenge_password);

// add_DN_object: appends one entry, in a new RDN, at the end of name. 1 or 0.
int add_DN_object(X509_NAME* name, const char* value, int nid);

// add_attribute_object: appends one attribute (a SET of one string holding
// the value's bytes and its zero byte) to the request's attributes. 1 or 0.
int add_attribute_object(X509_REQ* request, const char* value, int nid);

// fix_string_type: emailAddress always IA5String; commonName and
// challengePassword turn IA5String into T61String.
void fix_string_type(int nid, int* type);
