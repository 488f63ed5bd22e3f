// What a generation writes, read back with OpenSSL: subject string types,
// the challenge password attribute, the key's encryption, and the
// certificate and request structure.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/objects.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "generated_store.h"
#include "test_support.h"

namespace {

using certgen_test::Inputs;
using testing_support::HostDir;
using testing_support::TempDir;

constexpr int P = V_ASN1_PRINTABLESTRING;  // 19
constexpr int T61 = V_ASN1_T61STRING;      // 20
constexpr int IA5 = V_ASN1_IA5STRING;      // 22
constexpr int kNone = 0;

constexpr std::array<int, 7> kSubjectNids = {
    NID_countryName,       NID_stateOrProvinceName,    NID_localityName,
    NID_organizationName,  NID_organizationalUnitName, NID_commonName,
    NID_pkcs9_emailAddress};

struct SubjectCase {
    const char* label;
    Inputs inputs;
    std::array<int, 7> tags;  // C ST L O OU CN E
    int password_tag;         // kNone: no attribute at all
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const SubjectCase& row, std::ostream* out) {
    *out << row.label;
}

Inputs With(std::vector<std::pair<std::string Inputs::*, std::string>> changes) {
    Inputs inputs;
    for (auto& [field, value] : changes) inputs.*field = value;
    return inputs;
}

const SubjectCase kSubjectCases[] = {
    {"printable host name",
     With({{&Inputs::host_name, "mail-1.example.com"}, {&Inputs::password, "abc"}}),
     {P, P, P, P, P, P, IA5},
     P},
    {"underscore: common name and password T61, company stays IA5",
     With({{&Inputs::host_name, "mail_server.example.com"},
           {&Inputs::company, "A&B Ltd"},
           {&Inputs::password, "se!cret"}}),
     {P, P, P, IA5, P, T61, IA5},
     T61},
    {"asterisk host name",
     With({{&Inputs::host_name, "*.example.com"}, {&Inputs::password, "pa_ss"}}),
     {P, P, P, P, P, T61, IA5},
     T61},
    {"bytes of 0x80 and above",
     With({{&Inputs::city, "K\xF6ln"},
           {&Inputs::company, "M\xFCller GmbH"},
           {&Inputs::host_name, "h\xF6st.example"},
           {&Inputs::email, "m\xFC@example.com"},
           {&Inputs::password, "\xE9t\xE9"}}),
     {P, P, T61, T61, P, T61, IA5},
     T61},
    {"empty state, city, department and password",
     With({{&Inputs::state, ""},
           {&Inputs::city, ""},
           {&Inputs::department, ""},
           {&Inputs::password, ""}}),
     {P, P, P, P, P, P, IA5},
     kNone},
    {"three-letter country, e-mail of printable characters",
     With({{&Inputs::country, "DEU"},
           {&Inputs::email, "admin.example.com"},
           {&Inputs::password, "Secret 1"}}),
     {P, P, P, P, P, P, IA5},
     P},
};

std::string Bytes(const ASN1_STRING* string) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                       static_cast<std::size_t>(ASN1_STRING_length(string)));
}

std::array<const std::string*, 7> SubjectValues(const Inputs& in) {
    return {&in.country,    &in.state,     &in.city, &in.company,
            &in.department, &in.host_name, &in.email};
}

void ExpectSubject(const X509_NAME* name, const SubjectCase& row) {
    ASSERT_EQ(X509_NAME_entry_count(name), 7);
    auto values = SubjectValues(row.inputs);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        EXPECT_EQ(X509_NAME_ENTRY_set(entry), i) << "each entry in its own RDN";
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), kSubjectNids[i]);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        EXPECT_EQ(ASN1_STRING_type(data), row.tags[i]);
        EXPECT_EQ(Bytes(data), *values[i]);
    }
}

void ExpectPasswordAttribute(X509_REQ* request, const SubjectCase& row) {
    const std::string& password = row.inputs.password;
    // Beside it the request may carry its extension request.
    const int at = X509_REQ_get_attr_by_NID(request, NID_pkcs9_challengePassword, -1);
    if (row.password_tag == kNone) {
        EXPECT_EQ(at, -1);
        return;
    }
    ASSERT_GE(at, 0);
    EXPECT_EQ(X509_REQ_get_attr_by_NID(request, NID_pkcs9_challengePassword, at), -1)
        << "only once";
    X509_ATTRIBUTE* attribute = X509_REQ_get_attr(request, at);
    ASSERT_EQ(X509_ATTRIBUTE_count(attribute), 1) << "a SET of one string";
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    ASSERT_EQ(ASN1_TYPE_get(value), row.password_tag);
    std::string content = Bytes(value->value.asn1_string);
    ASSERT_EQ(content.size(), password.size() + 1);
    EXPECT_EQ(content.back(), '\0');
    EXPECT_EQ(content.substr(0, password.size()), password);
}

class SubjectTypes : public testing::TestWithParam<SubjectCase> {
  protected:
    HostDir host;
    TempDir module;
};

TEST_P(SubjectTypes, RequestAndCertificateCarryTheChosenTypes) {
    const SubjectCase& row = GetParam();
    ASSERT_EQ(certgen_test::Generate(module.dir(), row.inputs), 1);
    EXPECT_TRUE(host.LogLines().empty());
    auto store = certgen_test::ReadStore(module.path() / "SSL");
    ASSERT_TRUE(store.certificate && store.request);

    {
        SCOPED_TRACE("request subject");
        ExpectSubject(X509_REQ_get_subject_name(store.request.get()), row);
    }
    {
        SCOPED_TRACE("certificate subject");
        ExpectSubject(X509_get_subject_name(store.certificate.get()), row);
    }
    std::string subject = certgen_test::NameDer(X509_get_subject_name(store.certificate.get()));
    EXPECT_EQ(certgen_test::NameDer(X509_get_issuer_name(store.certificate.get())), subject);
    EXPECT_EQ(certgen_test::NameDer(X509_REQ_get_subject_name(store.request.get())), subject);
    ExpectPasswordAttribute(store.request.get(), row);

    EXPECT_TRUE(certgen_test::DecryptKey(store.key_pem, row.inputs.password));
    EXPECT_FALSE(certgen_test::DecryptKey(store.key_pem, row.inputs.password + "x"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SubjectTypes, testing::ValuesIn(kSubjectCases),
                         [](const testing::TestParamInfo<SubjectCase>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// One generation, checked against every fixed field of the three files.
class Structure : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        host_ = new HostDir;
        module_ = new TempDir;
        result_ = certgen_test::Generate(module_->dir(), Inputs{});
        store_ = new certgen_test::Generated(certgen_test::ReadStore(module_->path() / "SSL"));
    }
    static void TearDownTestSuite() {
        delete store_;
        delete module_;
        delete host_;
    }
    void SetUp() override {
        ASSERT_EQ(result_, 1);
        ASSERT_TRUE(store_->certificate && store_->request);
    }
    X509* certificate() { return store_->certificate.get(); }
    X509_REQ* request() { return store_->request.get(); }

    static HostDir* host_;
    static TempDir* module_;
    static int result_;
    static certgen_test::Generated* store_;
};

HostDir* Structure::host_ = nullptr;
TempDir* Structure::module_ = nullptr;
int Structure::result_ = 0;
certgen_test::Generated* Structure::store_ = nullptr;

TEST_F(Structure, CertificateIsVersionThreeWithAPositiveSerialOfAtLeast64Bits) {
    // In the DER itself: the TBSCertificate starts with an explicit [0]
    // version 2 (v3), then the serial number INTEGER, positive (no sign bit
    // in its first octet) and of 8 to 20 octets.
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate(), &der);
    ASSERT_GT(length, 0);
    const unsigned char* p = der;
    long content = 0;
    int tag = 0, klass = 0;
    ASN1_get_object(&p, &content, &tag, &klass, length);  // Certificate
    ASN1_get_object(&p, &content, &tag, &klass, length);  // TBSCertificate
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 5),
              std::string("\xA0\x03\x02\x01\x02", 5));
    p += 5;
    EXPECT_EQ(p[0], 0x02) << "serial INTEGER";
    EXPECT_GE(p[1], 8);
    EXPECT_LE(p[1], 20);
    EXPECT_LT(p[2], 0x80) << "positive";
    OPENSSL_free(der);
}

TEST_F(Structure, ValidityIsExactlyTenYearsOfDays) {
    int days = 0, seconds = 0;
    ASSERT_TRUE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate()),
                               X509_get0_notAfter(certificate())));
    EXPECT_EQ(static_cast<long long>(days) * 86400 + seconds, 315360000LL);
    // Not before is the time of generation, within this test run's reach.
    EXPECT_LE(X509_cmp_current_time(X509_get0_notBefore(certificate())), 0);
}

TEST_F(Structure, BothSignedWithSha256ByTheNewKey) {
    EXPECT_EQ(X509_get_signature_nid(certificate()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(X509_REQ_get_signature_nid(request()), NID_sha256WithRSAEncryption);
    EvpPkeyPtr key = certgen_test::DecryptKey(store_->key_pem, Inputs{}.password);
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_verify(certificate(), key.get()), 1);
    EXPECT_EQ(X509_REQ_verify(request(), key.get()), 1);
    EXPECT_EQ(X509_check_private_key(certificate(), key.get()), 1);
}

TEST_F(Structure, KeyIs2048BitRsaWithExponent65537SharedByRequestAndCertificate) {
    EvpPkeyPtr key = certgen_test::DecryptKey(store_->key_pem, Inputs{}.password);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
    BIGNUM* exponent = nullptr;
    ASSERT_TRUE(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &exponent));
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate()), key.get()), 1);
    EXPECT_EQ(EVP_PKEY_eq(X509_REQ_get0_pubkey(request()), key.get()), 1);
}

TEST_F(Structure, RequestIsVersionZero) {
    EXPECT_EQ(X509_REQ_get_version(request()), 0);
}

TEST_F(Structure, KeyIsTraditionalPemEncryptedWithDesEde3Cbc) {
    const std::string& pem = store_->key_pem;
    const std::string head =
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,";
    ASSERT_EQ(pem.compare(0, head.size(), head), 0) << pem.substr(0, 120);
    std::string iv = pem.substr(head.size(), pem.find('\n', head.size()) - head.size());
    EXPECT_EQ(iv.size(), 16u);
    EXPECT_EQ(iv.find_first_not_of("0123456789ABCDEF"), std::string::npos) << iv;
    EXPECT_EQ(pem.compare(head.size() + 16, 2, "\n\n"), 0);
    const std::string tail = "-----END RSA PRIVATE KEY-----\n";
    EXPECT_EQ(pem.compare(pem.size() - tail.size(), tail.size(), tail), 0);
}

TEST_F(Structure, FilesAreSinglePemBlocksWithLineFeedsOnly) {
    struct File {
        const std::string* text;
        const char* label;
    };
    for (const File& file :
         {File{&store_->key_pem, "RSA PRIVATE KEY"}, File{&store_->certificate_pem, "CERTIFICATE"},
          File{&store_->request_pem, "CERTIFICATE REQUEST"}}) {
        SCOPED_TRACE(file.label);
        const std::string& text = *file.text;
        EXPECT_EQ(text.find('\r'), std::string::npos);
        std::string begin = std::string("-----BEGIN ") + file.label + "-----\n";
        std::string end = std::string("-----END ") + file.label + "-----\n";
        EXPECT_EQ(text.rfind(begin, 0), 0u);
        ASSERT_GE(text.size(), end.size());
        EXPECT_EQ(text.substr(text.size() - end.size()), end);
        EXPECT_EQ(text.find("-----BEGIN", 1), std::string::npos);
    }
}

}  // namespace
