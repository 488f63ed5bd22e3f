// Generation as the wizard calls it: GenerateServerCertificate inside a
// loaded module copy, which writes the store beside that copy's own file,
// and a certificate whose validity starts at the clock's time of the call
// and ends exactly 3650 days later.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

#include "generated_store.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using certgen_test::Inputs;
using testing_support::HostDir;
using testing_support::ModuleCopy;

using GenerateFn = int(WINAPI*)(const char*, const char*, const char*, const char*, const char*,
                                const char*, const char*, const char*);

std::string GenerationModuleFile() {
#ifdef _WIN32
    return "generation_module.dll";
#else
    return "libgeneration_module.so";
#endif
}

// Seconds since 1970 of a certificate time.
long long SecondsOf(const ASN1_TIME* time) {
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) return -1;
    // Days since 1970 from the civil date (proleptic Gregorian calendar).
    long long year = parts.tm_year + 1900;
    const long long month = parts.tm_mon + 1;
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    const long long day_of_year =
        (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + parts.tm_mday - 1;
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const long long days = era * 146097 + day_of_era - 719468;
    return days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

TEST(LoadedGeneration, WritesBesideTheModuleCopyWithValidityFromTheClock) {
    HostDir host;
    ModuleCopy module(GenerationModuleFile());
    ASSERT_TRUE(module.Load());
    auto generate = module.Export<GenerateFn>("GenerateInModule");
    ASSERT_NE(generate, nullptr);
    const fs::path beside_program = fs::path(testing_support::ProgramDirectory()) / "SSL";
    const bool program_store_before = fs::exists(beside_program / "SERVER.KEY");

    Inputs in;
    const long long start = static_cast<long long>(std::time(nullptr));
    const int result = generate(in.country.c_str(), in.state.c_str(), in.city.c_str(),
                                in.company.c_str(), in.department.c_str(), in.host_name.c_str(),
                                in.email.c_str(), in.password.c_str());
    const long long end = static_cast<long long>(std::time(nullptr));

    ASSERT_EQ(result, 1);
    EXPECT_TRUE(host.LogLines().empty());
    EXPECT_EQ(fs::exists(beside_program / "SERVER.KEY"), program_store_before)
        << "the store beside the test program was written";
    certgen_test::Generated store = certgen_test::ReadStore(module.store());
    ASSERT_TRUE(store.certificate);
    ASSERT_TRUE(store.request);
    EXPECT_TRUE(certgen_test::DecryptKey(store.key_pem, in.password));

    const long long not_before = SecondsOf(X509_get0_notBefore(store.certificate.get()));
    const long long not_after = SecondsOf(X509_get0_notAfter(store.certificate.get()));
    EXPECT_GE(not_before, start);
    EXPECT_LE(not_before, end);
    EXPECT_EQ(not_after - not_before, 3650LL * 24 * 60 * 60);
    // The same span as OpenSSL reckons it.
    int days = 0;
    int seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(store.certificate.get()),
                             X509_get0_notAfter(store.certificate.get())),
              1);
    EXPECT_EQ(days, 3650);
    EXPECT_EQ(seconds, 0);
}

}  // namespace
