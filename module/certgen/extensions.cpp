// The self-signed certificate's serial number and version 3 extensions, and
// the request's extension request.
#include "extensions.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "openssl_ptr.h"

namespace {

// 127 bits with the top one set: positive, never zero, 126 random bits (at
// least 64 are asked of public certificates), 16 octets, under the 20 that
// certificates allow.
constexpr int kSerialBits = 127;
constexpr long kVersion3 = 2;

// Named bits of KeyUsage.
constexpr int kDigitalSignature = 0;
constexpr int kKeyEncipherment = 2;
constexpr int kKeyCertSign = 5;

bool IsVisibleAscii(const char* text) {
    for (const char* c = text; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < '!' || byte > '~') return false;
    }
    return true;
}

// True with names null when the host name gives no alternative name. A DNS
// name is an IA5String: Go refuses to parse a whole certificate whose DNS
// name holds a byte above 0x7F, and one with blanks or controls names no host.
[[nodiscard]] bool HostAlternativeName(const char* host_name, GeneralNamesPtr& names) {
    names.reset();
    if (*host_name == '\0' || !IsVisibleAscii(host_name)) return true;
    GeneralNamePtr name(GENERAL_NAME_new());
    if (!name) return false;
    // a2i_IPADDRESS takes IPv4 dotted quads and IPv6 literals.
    if (ASN1_OCTET_STRING* address = a2i_IPADDRESS(host_name)) {
        GENERAL_NAME_set0_value(name.get(), GEN_IPADD, address);
    } else {
        Asn1StringPtr dns(ASN1_IA5STRING_new());
        if (!dns ||
            !ASN1_STRING_set(dns.get(), host_name, static_cast<int>(std::strlen(host_name))))
            return false;
        GENERAL_NAME_set0_value(name.get(), GEN_DNS, dns.release());
    }
    GeneralNamesPtr made(GENERAL_NAMES_new());
    if (!made || !sk_GENERAL_NAME_push(made.get(), name.get())) return false;
    name.release();
    names = std::move(made);
    return true;
}

[[nodiscard]] bool Add(X509* certificate, int nid, void* value, bool critical) {
    return X509_add1_ext_i2d(certificate, nid, value, critical ? 1 : 0, X509V3_ADD_REPLACE) == 1;
}

}  // namespace

bool SetRandomSerial(X509* certificate) {
    BignumPtr random(BN_new());
    if (!random || !BN_rand(random.get(), kSerialBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY))
        return false;
    Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(random.get(), nullptr));
    return serial && X509_set_serialNumber(certificate, serial.get()) == 1;
}

bool AddServerExtensions(X509* certificate, const char* host_name) {
    if (!X509_set_version(certificate, kVersion3)) return false;

    BasicConstraintsPtr constraints(BASIC_CONSTRAINTS_new());
    if (!constraints) return false;
    constraints->ca = 0xFF;  // true; no path length
    if (!Add(certificate, NID_basic_constraints, constraints.get(), true)) return false;

    // Digital signature and key encipherment for the ECDHE and RSA key
    // exchanges, certificate signing for the trust anchor.
    Asn1BitStringPtr usage(ASN1_BIT_STRING_new());
    if (!usage || !ASN1_BIT_STRING_set_bit(usage.get(), kDigitalSignature, 1) ||
        !ASN1_BIT_STRING_set_bit(usage.get(), kKeyEncipherment, 1) ||
        !ASN1_BIT_STRING_set_bit(usage.get(), kKeyCertSign, 1) ||
        !Add(certificate, NID_key_usage, usage.get(), true))
        return false;

    // The SHA-1 of the public key's bits, as authorities derive key ids;
    // issuer and subject are one, so both identifiers are the same.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    Asn1OctetStringPtr key_id(ASN1_OCTET_STRING_new());
    if (!key_id || !X509_pubkey_digest(certificate, EVP_sha1(), digest, &digest_length) ||
        !ASN1_OCTET_STRING_set(key_id.get(), digest, static_cast<int>(digest_length)) ||
        !Add(certificate, NID_subject_key_identifier, key_id.get(), false))
        return false;
    AuthorityKeyIdPtr authority(AUTHORITY_KEYID_new());
    if (!authority) return false;
    authority->keyid = key_id.release();
    if (!Add(certificate, NID_authority_key_identifier, authority.get(), false)) return false;

    GeneralNamesPtr names;
    if (!HostAlternativeName(host_name, names)) return false;
    return !names || Add(certificate, NID_subject_alt_name, names.get(), false);
}

bool AddRequestedExtensions(X509_REQ* request, const char* host_name) {
    GeneralNamesPtr names;
    if (!HostAlternativeName(host_name, names)) return false;
    if (!names) return true;
    X509ExtensionsPtr extensions(sk_X509_EXTENSION_new_null());
    X509ExtensionPtr alternative_name(X509V3_EXT_i2d(NID_subject_alt_name, 0, names.get()));
    if (!extensions || !alternative_name ||
        !sk_X509_EXTENSION_push(extensions.get(), alternative_name.get()))
        return false;
    alternative_name.release();
    return X509_REQ_add_extensions(request, extensions.get()) == 1;
}
