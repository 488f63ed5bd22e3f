// Owners for OpenSSL objects: each type's free function registered once.
// release() only where a handle passes to the host.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

// The free function is a template argument, so the deleter carries no state. FreeFn must return
// void and take just a T*: BIO_free, which returns int, would not match, and such functions need a
// wrapper like the two below.
template <typename T, void (*FreeFn)(T*)>
struct OpenSslFree {
    // unique_ptr skips this for a null pointer. For reference-counted types such as SSL_CTX or
    // X509 it drops one reference, and the object goes with the last.
    void operator()(T* object) const { FreeFn(object); }
};

// Frees the whole chain from bio on: with a filter pushed onto a file BIO, owning the filter
// releases both. The file BIO must then have no BioPtr of its own, or it would be freed twice.
inline void BioFreeAll(BIO* bio) {
    BIO_free_all(bio);
}

using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL, SSL_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX, SSL_CTX_free>>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, OpenSslFree<SSL_SESSION, SSL_SESSION_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BioFreeAll>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using X509ReqPtr = std::unique_ptr<X509_REQ, OpenSslFree<X509_REQ, X509_REQ_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME, X509_NAME_free>>;
using X509NameEntryPtr =
    std::unique_ptr<X509_NAME_ENTRY, OpenSslFree<X509_NAME_ENTRY, X509_NAME_ENTRY_free>>;
using X509AttributePtr =
    std::unique_ptr<X509_ATTRIBUTE, OpenSslFree<X509_ATTRIBUTE, X509_ATTRIBUTE_free>>;
using Asn1StringPtr = std::unique_ptr<ASN1_STRING, OpenSslFree<ASN1_STRING, ASN1_STRING_free>>;
using Asn1TypePtr = std::unique_ptr<ASN1_TYPE, OpenSslFree<ASN1_TYPE, ASN1_TYPE_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, OpenSslFree<ASN1_INTEGER, ASN1_INTEGER_free>>;
using Asn1OctetStringPtr =
    std::unique_ptr<ASN1_OCTET_STRING, OpenSslFree<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;
using Asn1BitStringPtr =
    std::unique_ptr<ASN1_BIT_STRING, OpenSslFree<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, OpenSslFree<GENERAL_NAME, GENERAL_NAME_free>>;
using GeneralNamesPtr =
    std::unique_ptr<GENERAL_NAMES, OpenSslFree<GENERAL_NAMES, GENERAL_NAMES_free>>;
using BasicConstraintsPtr =
    std::unique_ptr<BASIC_CONSTRAINTS, OpenSslFree<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>>;
using AuthorityKeyIdPtr =
    std::unique_ptr<AUTHORITY_KEYID, OpenSslFree<AUTHORITY_KEYID, AUTHORITY_KEYID_free>>;
using X509ExtensionPtr =
    std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;

// Frees each extension, then the stack; sk_X509_EXTENSION_free would release the stack alone and
// leak its elements. An extension in the stack must not also stay owned by an X509ExtensionPtr.
inline void X509ExtensionsFree(STACK_OF(X509_EXTENSION) * extensions) {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}
using X509ExtensionsPtr =
    std::unique_ptr<STACK_OF(X509_EXTENSION),
                    OpenSslFree<STACK_OF(X509_EXTENSION), X509ExtensionsFree>>;
