// Generation when OpenSSL cannot get memory at each step that can fail: one
// allocation is refused, and the step it belongs to must log its own line,
// give 0 and leave the store as it was. The allocation is named by the
// OpenSSL source file that asks for it and by how many requests from that
// file come before it in one generation; the numbers are those of the
// system's OpenSSL 3.0 (a release that counts differently shows as a wrong
// or missing line, never as a silent pass).
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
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

// The request to refuse: the countdown-th from a file whose name ends in
// g_target. Set by one test thread; OpenSSL may ask from any thread.
std::atomic<const char*> g_target{nullptr};
std::atomic<int> g_countdown{0};

bool Refuse(const char* file) {
    const char* target = g_target.load();
    if (target == nullptr || file == nullptr) return false;
    const std::size_t length = std::strlen(file);
    const std::size_t suffix = std::strlen(target);
    if (length < suffix || std::strcmp(file + length - suffix, target) != 0) return false;
    if (--g_countdown != 0) return false;
    g_target = nullptr;
    return true;
}

void* Allocate(std::size_t size, const char* file, int) {
    return Refuse(file) ? nullptr : std::malloc(size);
}
void* Reallocate(void* block, std::size_t size, const char* file, int) {
    return Refuse(file) ? nullptr : std::realloc(block, size);
}
void Release(void* block, const char*, int) {
    std::free(block);
}

// Before main, so before OpenSSL's first allocation in this process.
const bool kAllocatorTaken = CRYPTO_set_mem_functions(Allocate, Reallocate, Release) == 1;

struct RefusalCase {
    const char* name;
    const char* file;
    int occurrence;
    const char* line;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

const RefusalCase kRefusals[] = {
    {"FileBio", "crypto/bio/bio_lib.c", 1, "SSL:  Error from BIO_new"},
    {"KeyObject", "crypto/evp/p_lib.c", 1, "SSL:  Error from EVP_PKEY_new"},
    {"RsaKey", "crypto/rsa/rsa_lib.c", 1, "SSL:  Error from EVP_PKEY_assign_RSA"},
    {"KeyPem", "crypto/pem/pem_lib.c", 1, "SSL:  Error from PEM_write_bio_PrivateKey"},
    {"Request", "crypto/asn1/asn1_lib.c", 1, "SSL:  Error from X509_REQ_new"},
    {"SubjectEntry", "crypto/asn1/asn1_lib.c", 5, "SSL:  Error from add_DN_object"},
    {"PasswordAttribute", "crypto/asn1/asn1_lib.c", 33, "SSL:  Error from add_attribute_object"},
    {"RequestedExtensions", "crypto/asn1/asn1_lib.c", 37,
     "SSL:  Error from X509_REQ_add_extensions"},
    {"Certificate", "crypto/asn1/asn1_lib.c", 49, "SSL:  Error from X509_new"},
    {"Serial", "crypto/asn1/asn1_lib.c", 107, "SSL:  Error from X509_set_serialNumber"},
    {"CertificateExtensions", "crypto/asn1/asn1_lib.c", 110, "SSL:  Error from X509_add1_ext_i2d"},
    {"CertificateSignature", "crypto/asn1/a_sign.c", 1, "SSL:  Error from X509_sign"},
    {"CertificatePem", "crypto/pem/pem_lib.c", 3, "SSL:  Error from PEM_write_bio_X509"},
    {"RequestSignature", "crypto/asn1/a_sign.c", 2, "SSL:  Error from X509_REQ_sign"},
    {"RequestPem", "crypto/pem/pem_lib.c", 5, "SSL:  Error from PEM_write_bio_X509_REQ"},
};

class RefusedAllocation : public ::testing::TestWithParam<RefusalCase> {
  protected:
    HostDir host_;
    TempDir module_;
};

TEST_P(RefusedAllocation, LogsItsStepsLineAndKeepsTheStore) {
    ASSERT_TRUE(kAllocatorTaken);
    Inputs first;
    ASSERT_EQ(certgen_test::Generate(module_.dir(), first), 1);
    host_.ClearLogs();
    const auto before = Snapshot(module_.path());

    Inputs second;
    second.password = "another";
    g_countdown = GetParam().occurrence;
    g_target = GetParam().file;
    const int result = certgen_test::Generate(module_.dir(), second);
    const bool refused = g_target.exchange(nullptr) == nullptr;

    EXPECT_TRUE(refused) << "no such request from " << GetParam().file;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host_.LogLines(), std::vector<std::string>{GetParam().line});
    EXPECT_EQ(Snapshot(module_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedAllocation, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
