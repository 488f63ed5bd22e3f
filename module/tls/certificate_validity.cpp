#include "certificate_validity.h"

#include <openssl/asn1.h>

#include <cstdio>
#include <ctime>

#include "format.h"
#include "hostbase.h"
#include "texts.h"

namespace {

constexpr long kSecondsPerDay = 24L * 60 * 60;

struct DateText {
    char text[80];
};

// A certificate time in the form of the lines, which reads the same in
// every locale and time zone.
DateText Date(const ASN1_TIME* time) {
    DateText out{};
    struct tm parts {};
    if (time != nullptr && ASN1_TIME_to_tm(time, &parts) == 1)
        std::snprintf(out.text, sizeof out.text, texts::kCertDate, parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    else
        std::snprintf(out.text, sizeof out.text, "%s", texts::kCertDateUnknown);
    return out;
}

}  // namespace

void ReportValidity(const X509* certificate, const char* path) {
    if (certificate == nullptr) return;
    std::time_t now = std::time(nullptr);
    const ASN1_TIME* not_before = X509_get0_notBefore(certificate);
    const ASN1_TIME* not_after = X509_get0_notAfter(certificate);
    std::time_t warning_from = now + kExpiryWarningDays * kSecondsPerDay;
    // X509_cmp_time: below 0 when the certificate's time lies before the one
    // given, 0 when it cannot be read.
    if (X509_cmp_time(not_after, &now) < 0)
        WriteLog(-1, FormatTwo(texts::kCertExpired, path, Date(not_after).text).text);
    else if (X509_cmp_time(not_before, &now) > 0)
        WriteLog(-1, FormatThree(texts::kCertNotYetValid, path, Date(not_before).text,
                                 Date(not_after).text)
                         .text);
    else if (X509_cmp_time(not_after, &warning_from) < 0)
        WriteLog(-1, FormatTwo(texts::kCertExpiresSoon, path, Date(not_after).text).text);
}
