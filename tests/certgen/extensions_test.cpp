// The self-signed certificate's version 3 extensions and serial number, and
// the request's extension request, read back with OpenSSL's API.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <string>
#include <vector>

#include "generated_store.h"
#include "test_support.h"

namespace {

using certgen_test::Inputs;
using testing_support::HostDir;
using testing_support::TempDir;

std::string Bytes(const ASN1_STRING* string) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                       static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// One alternative name: GEN_DNS or GEN_IPADD and its bytes.
struct AltName {
    int type;
    std::string bytes;
    bool operator==(const AltName& other) const {
        return type == other.type && bytes == other.bytes;
    }
};

void PrintTo(const AltName& name, std::ostream* out) {
    *out << (name.type == GEN_DNS ? "DNS:" : name.type == GEN_IPADD ? "IP:" : "?:");
    for (unsigned char c : name.bytes)
        if (std::isprint(c))
            *out << c;
        else
            *out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
}

// The names in order; none when raw is null.
std::vector<AltName> AltNames(GENERAL_NAMES* raw) {
    // Takes ownership of raw, so callers hand over the decoded list and must not free it.
    GeneralNamesPtr names(raw);
    std::vector<AltName> out;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        int type = 0;
        // The cast holds for DNS names and IP addresses, both of which OpenSSL keeps as
        // ASN1_STRING; a directory name, for one, is a different structure.
        auto* value = static_cast<ASN1_STRING*>(
            GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names.get(), i), &type));
        out.push_back({type, Bytes(value)});
    }
    return out;
}

// OpenSSL returns null for an absent extension, but also for a repeated or undecodable one, so an
// empty result alone does not tell these apart.
std::vector<AltName> CertificateAltNames(X509* certificate) {
    return AltNames(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
}

// The extensions of the request's extension request (OpenSSL gives none
// or null for a request without one).
X509ExtensionsPtr RequestedExtensions(X509_REQ* request) {
    return X509ExtensionsPtr(X509_REQ_get_extensions(request));
}

std::vector<AltName> RequestedAltNames(X509_REQ* request) {
    X509ExtensionsPtr extensions = RequestedExtensions(request);
    if (!extensions) return {};
    // The decoded names are a separate object, so they stay valid when extensions is freed on
    // return.
    return AltNames(static_cast<GENERAL_NAMES*>(
        X509V3_get_d2i(extensions.get(), NID_subject_alt_name, nullptr, nullptr)));
}

// The serial is borrowed from the certificate, while the BIGNUM made from it is new and belongs to
// the caller.
BignumPtr Serial(X509* certificate) {
    return BignumPtr(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
}

class Generation : public testing::Test {
  protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; tests
    // therefore check the pointers they get before using them. A second call generates into the
    // same directory, over the first store.
    certgen_test::Generated GenerateOnce(const Inputs& inputs = Inputs{}) {
        EXPECT_EQ(certgen_test::Generate(module_.dir(), inputs), 1);
        return certgen_test::ReadStore(module_.path() / "SSL");
    }
    HostDir host_;
    TempDir module_;
};

// What lets the certificate serve both as the server's certificate and as
// its own trust anchor with today's clients.
TEST_F(Generation, CertificateCarriesTheServerAndTrustAnchorExtensions) {
    auto store = GenerateOnce();
    X509* certificate = store.certificate.get();
    ASSERT_TRUE(certificate);
    // The encoded version counts from zero, so 2 means version 3.
    EXPECT_EQ(X509_get_version(certificate), 2) << "version 3";

    struct Expected {
        int nid;
        bool critical;
    };
    const Expected kExtensions[] = {
        {NID_basic_constraints, true},       {NID_key_usage, true},
        {NID_subject_key_identifier, false}, {NID_authority_key_identifier, false},
        {NID_subject_alt_name, false},
    };
    // Five in total, with each of the five listed found exactly once below, leaves no room for an
    // unexpected extension.
    ASSERT_EQ(X509_get_ext_count(certificate), 5);
    for (const Expected& expected : kExtensions) {
        SCOPED_TRACE(OBJ_nid2sn(expected.nid));
        const int at = X509_get_ext_by_NID(certificate, expected.nid, -1);
        ASSERT_GE(at, 0);
        // The search resumes after position at, so -1 here means there is no second one.
        EXPECT_EQ(X509_get_ext_by_NID(certificate, expected.nid, at), -1) << "only once";
        EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate, at)), expected.critical);
    }

    BasicConstraintsPtr constraints(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(certificate, NID_basic_constraints, nullptr, nullptr)));
    ASSERT_TRUE(constraints);
    EXPECT_TRUE(constraints->ca);
    // A null pathlen means that no path length limit is encoded, which differs from a limit of
    // zero.
    EXPECT_EQ(constraints->pathlen, nullptr);

    // Compares the whole mask, so an additional usage bit fails as well. Without the extension
    // OpenSSL returns all bits set, which also fails.
    EXPECT_EQ(X509_get_key_usage(certificate),
              static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_CERT_SIGN));

    // Both key identifiers: the SHA-1 of the public key's bits.
    const ASN1_BIT_STRING* key_bits = X509_get0_pubkey_bitstr(certificate);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    // Hashes only the content of the bit string, without its tag, length and unused-bits octet;
    // the result is 20 bytes.
    ASSERT_TRUE(EVP_Digest(ASN1_STRING_get0_data(key_bits), ASN1_STRING_length(key_bits), digest,
                           &digest_length, EVP_sha1(), nullptr));
    const std::string key_id(reinterpret_cast<char*>(digest), digest_length);
    const ASN1_OCTET_STRING* subject_key_id = X509_get0_subject_key_id(certificate);
    ASSERT_TRUE(subject_key_id);
    EXPECT_EQ(Bytes(subject_key_id), key_id);
    const ASN1_OCTET_STRING* authority_key_id = X509_get0_authority_key_id(certificate);
    ASSERT_TRUE(authority_key_id);
    EXPECT_EQ(Bytes(authority_key_id), key_id);
    // The authority key identifier may also name an issuer and serial; null for both shows that it
    // refers to the key by its hash alone.
    EXPECT_EQ(X509_get0_authority_issuer(certificate), nullptr);
    EXPECT_EQ(X509_get0_authority_serial(certificate), nullptr);

    EXPECT_EQ(CertificateAltNames(certificate),
              (std::vector<AltName>{{GEN_DNS, "mail.example.com"}}));
    // OpenSSL itself takes it as a CA that signed itself.
    EXPECT_EQ(X509_check_ca(certificate), 1);
    // This compares names, key identifiers and key usage, but does not verify the signature. The
    // check above needs exactly 1, as X509_check_ca returns other nonzero values for older kinds
    // of CA certificate.
    EXPECT_EQ(X509_check_issued(certificate, certificate), X509_V_OK);
}

TEST_F(Generation, RequestAsksForTheSameNameBesideTheChallengePassword) {
    auto store = GenerateOnce();
    X509_REQ* request = store.request.get();
    ASSERT_TRUE(request);
    // The count and the fixed positions below pin the order too: challenge password first,
    // extension request second.
    ASSERT_EQ(X509_REQ_get_attr_count(request), 2);
    EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(X509_REQ_get_attr(request, 0))),
              NID_pkcs9_challengePassword);
    EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(X509_REQ_get_attr(request, 1))), NID_ext_req);
    X509ExtensionsPtr extensions = RequestedExtensions(request);
    ASSERT_TRUE(extensions);
    ASSERT_EQ(sk_X509_EXTENSION_num(extensions.get()), 1) << "the alternative name only";
    X509_EXTENSION* requested = sk_X509_EXTENSION_value(extensions.get(), 0);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(requested)), NID_subject_alt_name);
    EXPECT_EQ(X509_EXTENSION_get_critical(requested), 0);
    EXPECT_EQ(RequestedAltNames(request), (std::vector<AltName>{{GEN_DNS, "mail.example.com"}}));
}

TEST_F(Generation, SerialIsPositiveAndNewForEveryGeneration) {
    auto first = GenerateOnce();
    auto second = GenerateOnce();
    ASSERT_TRUE(first.certificate && second.certificate);
    BignumPtr one = Serial(first.certificate.get());
    BignumPtr two = Serial(second.certificate.get());
    ASSERT_TRUE(one && two);
    for (const BIGNUM* serial : {one.get(), two.get()}) {
        EXPECT_FALSE(BN_is_negative(serial));
        // Bits are counted from the highest one set, so an 8-byte serial starting with 0x7F has 63
        // and would fail.
        EXPECT_GE(BN_num_bits(serial), 64);
        // 20 octets is the longest serial number that RFC 5280 allows.
        EXPECT_LE(BN_num_bytes(serial), 20);
    }
    EXPECT_NE(BN_cmp(one.get(), two.get()), 0);
}

struct HostNameCase {
    const char* label;
    const char* host_name;
    std::vector<AltName> names;  // empty: no alternative name at all
};

void PrintTo(const HostNameCase& row, std::ostream* out) {
    *out << row.label;
}

// Address rows give their length explicitly, since a plain literal would end at the first zero
// byte: "\xC0\x00\x02\x19" would become one byte instead of four. A row with an empty list still
// expects the generation to succeed.
const HostNameCase kHostNames[] = {
    {"dns name", "mail-1.example.com", {{GEN_DNS, "mail-1.example.com"}}},
    {"wildcard", "*.example.com", {{GEN_DNS, "*.example.com"}}},
    {"ipv4 literal", "192.0.2.25", {{GEN_IPADD, std::string("\xC0\x00\x02\x19", 4)}}},
    {"ipv6 literal",
     "2001:db8::25",
     {{GEN_IPADD, std::string("\x20\x01\x0D\xB8\0\0\0\0\0\0\0\0\0\0\0\x25", 16)}}},
    {"dotted digits that are no address", "192.0.2.25.example", {{GEN_DNS, "192.0.2.25.example"}}},
    {"byte of 0x80 and above", "h\xF6st.example", {}},
    {"blank", "mail host", {}},
    {"empty", "", {}},
};

// Generation already brings testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second copy of that base.
class AlternativeName : public Generation, public testing::WithParamInterface<HostNameCase> {};

TEST_P(AlternativeName, CertificateAndRequestCarryTheHostName) {
    Inputs inputs;
    inputs.host_name = GetParam().host_name;
    auto store = GenerateOnce(inputs);
    ASSERT_TRUE(store.certificate && store.request);
    // Compares whole lists, so an extra name or a DNS entry in place of an address fails too.
    EXPECT_EQ(CertificateAltNames(store.certificate.get()), GetParam().names);
    EXPECT_EQ(RequestedAltNames(store.request.get()), GetParam().names);
    if (GetParam().names.empty()) {
        // No empty extension: the other four stay, the request asks for none.
        EXPECT_EQ(X509_get_ext_count(store.certificate.get()), 4);
        EXPECT_EQ(X509_REQ_get_attr_by_NID(store.request.get(), NID_ext_req, -1), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AlternativeName, testing::ValuesIn(kHostNames),
                         [](const auto& info) {
                             // Test names allow no blanks, so "ipv4 literal" becomes
                             // "ipv4_literal". Labels must still differ after this replacement, as
                             // duplicate names are rejected.
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
