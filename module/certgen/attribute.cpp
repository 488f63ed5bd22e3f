// The challenge password attribute of a request.
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstring>

#include "generate.h"
#include "openssl_ptr.h"

int add_attribute_object(X509_REQ* request, const char* value, int nid) {
    int type = ASN1_PRINTABLE_type(reinterpret_cast<const unsigned char*>(value), -1);
    fix_string_type(nid, &type);
    // The content keeps the terminating zero byte: requests have always
    // carried the password that way, length = characters + 1.
    Asn1StringPtr string(ASN1_STRING_type_new(type));
    if (!string || !ASN1_STRING_set(string.get(), value, static_cast<int>(std::strlen(value)) + 1))
        return 0;
    // A SET of one value of that type; the attribute takes the string.
    X509AttributePtr attribute(X509_ATTRIBUTE_create(nid, type, string.get()));
    if (!attribute) return 0;
    string.release();
    // The request keeps its own copy.
    return X509_REQ_add1_attr(request, attribute.get()) ? 1 : 0;
}
