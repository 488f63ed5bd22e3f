// Generation when one of the calls that fill the request or the certificate
// fails: the call is interposed here (the test program's own definition
// wins over libcrypto's, and passes every other call on to it), and the
// step it belongs to must log its own line, give 0 and leave the store as
// it was. Without the checks, a certificate with an empty name, no key or
// one that no longer parses would be committed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "generated_store.h"
#include "test_support.h"

namespace {

using certgen_test::Inputs;
using certgen_test::Snapshot;
using testing_support::HostDir;
using testing_support::TempDir;

// The call to refuse: the countdown-th call of the function named g_target.
std::atomic<const char*> g_target{nullptr};
std::atomic<int> g_countdown{0};

bool Refuse(const char* function) {
    const char* target = g_target.load();
    if (target == nullptr || std::strcmp(target, function) != 0) return false;
    if (--g_countdown != 0) return false;
    g_target = nullptr;
    return true;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int X509_set_serialNumber(X509* x, ASN1_INTEGER* serial) {
    static auto real = Real<int (*)(X509*, ASN1_INTEGER*)>("X509_set_serialNumber");
    return Refuse("X509_set_serialNumber") ? 0 : real(x, serial);
}
int X509_set_version(X509* x, long version) {
    static auto real = Real<int (*)(X509*, long)>("X509_set_version");
    return Refuse("X509_set_version") ? 0 : real(x, version);
}
int X509_set_issuer_name(X509* x, const X509_NAME* name) {
    static auto real = Real<int (*)(X509*, const X509_NAME*)>("X509_set_issuer_name");
    return Refuse("X509_set_issuer_name") ? 0 : real(x, name);
}
int X509_set_subject_name(X509* x, const X509_NAME* name) {
    static auto real = Real<int (*)(X509*, const X509_NAME*)>("X509_set_subject_name");
    return Refuse("X509_set_subject_name") ? 0 : real(x, name);
}
// A refused time is what a clock beyond the certificate time's range gives.
ASN1_TIME* X509_time_adj_ex(ASN1_TIME* s, int day, long sec, time_t* t) {
    static auto real = Real<ASN1_TIME* (*)(ASN1_TIME*, int, long, time_t*)>("X509_time_adj_ex");
    return Refuse("X509_time_adj_ex") ? nullptr : real(s, day, sec, t);
}
EVP_PKEY* X509_REQ_get_pubkey(X509_REQ* req) {
    static auto real = Real<EVP_PKEY* (*)(X509_REQ*)>("X509_REQ_get_pubkey");
    return Refuse("X509_REQ_get_pubkey") ? nullptr : real(req);
}
int X509_set_pubkey(X509* x, EVP_PKEY* pkey) {
    static auto real = Real<int (*)(X509*, EVP_PKEY*)>("X509_set_pubkey");
    return Refuse("X509_set_pubkey") ? 0 : real(x, pkey);
}
int X509_REQ_set_version(X509_REQ* x, long version) {
    static auto real = Real<int (*)(X509_REQ*, long)>("X509_REQ_set_version");
    return Refuse("X509_REQ_set_version") ? 0 : real(x, version);
}
int X509_REQ_set_pubkey(X509_REQ* x, EVP_PKEY* pkey) {
    static auto real = Real<int (*)(X509_REQ*, EVP_PKEY*)>("X509_REQ_set_pubkey");
    return Refuse("X509_REQ_set_pubkey") ? 0 : real(x, pkey);
}

}  // extern "C"

namespace {

struct SetterCase {
    const char* name;
    const char* function;
    // Counted from the start of the generation.
    int occurrence;
    const char* line;
};

void PrintTo(const SetterCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr char kRequestLine[] = "SSL:  Error from X509_REQ_new";
constexpr char kCertificateLine[] = "SSL:  Error from X509_new";
constexpr char kSerialLine[] = "SSL:  Error from X509_set_serialNumber";
constexpr char kExtensionsLine[] = "SSL:  Error from X509_add1_ext_i2d";

const SetterCase kSetters[] = {
    {"RequestVersion", "X509_REQ_set_version", 1, kRequestLine},
    {"RequestPublicKey", "X509_REQ_set_pubkey", 1, kRequestLine},
    {"Serial", "X509_set_serialNumber", 1, kSerialLine},
    {"Version", "X509_set_version", 1, kExtensionsLine},
    {"Issuer", "X509_set_issuer_name", 1, kCertificateLine},
    {"NotBefore", "X509_time_adj_ex", 1, kCertificateLine},
    {"NotAfter", "X509_time_adj_ex", 2, kCertificateLine},
    {"Subject", "X509_set_subject_name", 1, kCertificateLine},
    {"RequestKeyForCertificate", "X509_REQ_get_pubkey", 1, kCertificateLine},
    {"CertificatePublicKey", "X509_set_pubkey", 1, kCertificateLine},
};

class RefusedSetter : public ::testing::TestWithParam<SetterCase> {
  protected:
    HostDir host_;
    TempDir module_;
};

TEST_P(RefusedSetter, LogsItsStepsLineAndKeepsTheStore) {
    Inputs first;
    ASSERT_EQ(certgen_test::Generate(module_.dir(), first), 1);
    host_.ClearLogs();
    const auto before = Snapshot(module_.path());

    Inputs second;
    second.password = "another";
    g_countdown = GetParam().occurrence;
    g_target = GetParam().function;
    const int result = certgen_test::Generate(module_.dir(), second);
    const bool refused = g_target.exchange(nullptr) == nullptr;

    EXPECT_TRUE(refused) << "no such call of " << GetParam().function;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host_.LogLines(), std::vector<std::string>{GetParam().line});
    EXPECT_EQ(Snapshot(module_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Setters, RefusedSetter, ::testing::ValuesIn(kSetters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
