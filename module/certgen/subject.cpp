// Subject entries and the string types chosen for them.
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "generate.h"
#include "openssl_ptr.h"

void fix_string_type(int nid, int* type) {
    // PKCS #9 defines the e-mail address as an IA5String.
    if (nid == NID_pkcs9_emailAddress) {
        *type = V_ASN1_IA5STRING;
        return;
    }
    // Both are DirectoryStrings, which offer no IA5String; T61String carries
    // the same bytes.
    if ((nid == NID_commonName || nid == NID_pkcs9_challengePassword) && *type == V_ASN1_IA5STRING)
        *type = V_ASN1_T61STRING;
}

int add_DN_object(X509_NAME* name, const char* value, int nid) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    int type = ASN1_PRINTABLE_type(bytes, -1);
    fix_string_type(nid, &type);
    X509NameEntryPtr entry(X509_NAME_ENTRY_create_by_NID(nullptr, nid, type, bytes,
                                                         static_cast<int>(std::strlen(value))));
    if (!entry) return 0;
    // At the end, in a relative distinguished name of its own; the name
    // keeps its own copy of the entry.
    return X509_NAME_add_entry(name, entry.get(), X509_NAME_entry_count(name), 0) ? 1 : 0;
}
